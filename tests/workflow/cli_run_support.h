#pragma once

// `vantrell-cli run` on a graph, for tests whose target defines VANTRELL_CLI
// (the path of the built runner) and depends on it.

#include "cli_process.h"
#include "test_env.h"
#include "wait_until.h"

#include "workflow/graph/workflow_graph.h"
#include "workflow/graph/workflow_json.h"

#include <QFile>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

namespace vantrell::test {

inline QString saveWorkflow(const WorkflowGraph& graph) {
  const QString path = freshDir() + QStringLiteral("/flow.json");
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(toJsonText(graph).toUtf8());
  return path;
}

// Every file of a store as it lies on disk (the database and its write-ahead
// log), so that a row deleted or not yet folded in still counts.
inline QByteArray storeBytes(const QString& dbPath) {
  QByteArray all;
  for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-journal")}) {
    QFile f(dbPath + suffix);
    if (f.open(QIODevice::ReadOnly)) all += f.readAll();
  }
  return all;
}

struct CliRun {
  bool normalExit = false;  // it ended within the hang guard, and not by a crash
  int exitCode = -1;
  QString out;
  QString err;
};

// `vantrell-cli run` on the graph, in the test's environment (its isolated
// home and preferences included) changed by `env`; `options` go before the file.
inline CliRun runCli(const WorkflowGraph& graph, const QList<QPair<QString, QString>>& env = {},
                     const QStringList& options = {}) {
  QProcess cli;
  cli.setProcessEnvironment(cliEnvironment(env));
  cli.start(QStringLiteral(VANTRELL_CLI), QStringList{QStringLiteral("run")} + options + QStringList{saveWorkflow(graph)});
  const bool finished = cli.waitForFinished(kHangGuardMs);
  EXPECT_TRUE(finished) << "vantrell-cli did not finish";
  CliRun r;
  r.normalExit = finished && cli.exitStatus() == QProcess::NormalExit;
  r.exitCode = cli.exitCode();
  r.out = QString::fromUtf8(cli.readAllStandardOutput());
  r.err = QString::fromUtf8(cli.readAllStandardError());
  return r;
}

}  // namespace vantrell::test
