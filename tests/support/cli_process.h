#pragma once

// `vantrell-cli` run to its end as a separate process, the way a person or a
// script runs it. The test's target names the binary in VANTRELL_CLI.

#include "wait_until.h"

#include <QProcess>
#include <QList>
#include <QPair>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#ifndef VANTRELL_CLI
#error "a test that runs vantrell-cli sets VANTRELL_CLI to its path"
#endif

namespace vantrell::test {

struct CliResult {
  int exitCode = -1;
  QString out;
  QString err;
};

// Runs vantrell-cli with args in the test's environment (its isolated home
// and preferences) unless env is given; a failure when it does not end
// within the hang guard or crashes.
inline CliResult runCli(const QStringList& args,
                        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
  QProcess cli;
  cli.setProcessEnvironment(env);
  cli.start(QStringLiteral(VANTRELL_CLI), args);
  EXPECT_TRUE(cli.waitForFinished(kHangGuardMs)) << "vantrell-cli did not finish";
  EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
  return {cli.exitCode(), QString::fromUtf8(cli.readAllStandardOutput()),
          QString::fromUtf8(cli.readAllStandardError())};
}

// The test's environment with `changes` made: a null value removes the name.
inline QProcessEnvironment cliEnvironment(const QList<QPair<QString, QString>>& changes) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const auto& [name, value] : changes) {
    if (value.isNull())
      environment.remove(name);
    else
      environment.insert(name, value);
  }
  return environment;
}

inline CliResult runCli(const QStringList& args, const QList<QPair<QString, QString>>& changes) {
  return runCli(args, cliEnvironment(changes));
}

}  // namespace vantrell::test
