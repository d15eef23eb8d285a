/*
 * Gives connector tests access to the files of the running test servers and a way to run a
 * workflow through the command line program. serverFile builds a path that readBytes and readJson
 * read, while runCli saves the graph with saveWorkflow, starts the program on it and returns its
 * exit code and output. Problems with files or the process are recorded as test failures, and the
 * helpers still return.
 */
#pragma once

#include "wait_until.h"

#include "core/app_error.h"
#include "workflow/graph/node_factory.h"
#include "workflow/graph/workflow_graph.h"
#include "workflow/graph/workflow_json.h"
#include "workflow/nodes/connector_nodes.h"

#include <QFile>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "await_task.h"
#include "node_run_support.h"
#include "qstring_print.h"
#include "test_env.h"

namespace vantrell::test {

using Json = nlohmann::ordered_json;

// A file of a running test server (tests/servers): its certificate
// authority, ports, received mail.
inline QString serverFile(const QString& server, const QString& name) {
  return QStringLiteral(VANTRELL_SERVER_STATE "/") + server + u'/' + name;
}

inline QByteArray readBytes(const QString& path) {
  QFile file(path);
  // If opening fails, the test is marked failed and the result is an empty array.
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return file.readAll();
}

inline Json readJson(const QString& path) { return Json::parse(readBytes(path).toStdString()); }

inline QString saveWorkflow(const WorkflowGraph& graph) {
  const QString path = freshDir() + QStringLiteral("/flow.json");
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(toJsonText(graph).toUtf8());
  return path;
}

struct CliRun {
  int exitCode = -1;
  QString out;
  QString err;
};

// `vantrell-cli run` on the graph, in the test's environment (its isolated
// home and preferences included) changed by `env`; `options` go before the file.
inline CliRun runCli(const WorkflowGraph& graph, const QList<QPair<QString, QString>>& env = {},
                     const QStringList& options = {}) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const auto& [name, value] : env) {
    // A null QString removes the variable, while an empty but non-null one sets it to an empty
    // value.
    if (value.isNull())
      environment.remove(name);
    else
      environment.insert(name, value);
  }
  QProcess cli;
  cli.setProcessEnvironment(environment);
  cli.start(QStringLiteral(VANTRELL_CLI), QStringList{QStringLiteral("run")} + options + QStringList{saveWorkflow(graph)});
  // Exit code and output are read only after this wait, so they are complete when the program has
  // finished.
  EXPECT_TRUE(cli.waitForFinished(kHangGuardMs)) << "vantrell-cli did not finish";
  CliRun r;
  r.exitCode = cli.exitCode();
  r.out = QString::fromUtf8(cli.readAllStandardOutput());
  r.err = QString::fromUtf8(cli.readAllStandardError());
  return r;
}

}  // namespace vantrell::test
