#pragma once

// What the tests of recorded runs share: the command line runner, the store's
// files as they lie on disk, and a recorded node's values by port.

#include "wait_until.h"

#include "storage/run_records.h"

#include <QFile>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

namespace vantrell::test {

struct CliResult {
  int exitCode = -1;
  QString out;
  QString err;
};

// `vantrell-cli` with the arguments, in the test's environment (its isolated
// home and documents folder) with `env` added.
inline CliResult runCli(const QStringList& args, const QList<QPair<QString, QString>>& env = {}) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const auto& [name, value] : env) environment.insert(name, value);
  QProcess cli;
  cli.setProcessEnvironment(environment);
  cli.start(QStringLiteral(VANTRELL_CLI), args);
  EXPECT_TRUE(cli.waitForFinished(kHangGuardMs)) << "vantrell-cli did not finish";
  CliResult r;
  r.exitCode = cli.exitCode();
  r.out = QString::fromUtf8(cli.readAllStandardOutput());
  r.err = QString::fromUtf8(cli.readAllStandardError());
  return r;
}

// The store as it lies on disk, the write-ahead log included, so that a value
// not yet folded into the main file still counts.
inline QByteArray storeBytes(const QString& path) {
  QByteArray all;
  for (const QString& file : {path, path + QStringLiteral("-wal")}) {
    QFile f(file);
    if (f.open(QIODevice::ReadOnly)) all += f.readAll();
  }
  return all;
}

inline const RecordedNode* nodeOf(const RecordedRunDetail& detail, const QString& nodeId) {
  for (const RecordedNode& node : detail.nodes)
    if (node.nodeId == nodeId) return &node;
  return nullptr;
}

inline QString valueOf(const QList<RecordedValue>& values, const QString& port) {
  for (const RecordedValue& value : values)
    if (value.port == port) return value.text;
  return QStringLiteral("<none>");
}

}  // namespace vantrell::test
