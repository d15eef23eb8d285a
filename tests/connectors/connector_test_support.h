#pragma once

#include "platform/app_error.h"
#include "workflow/node_factory.h"
#include "workflow/nodes/connector_nodes.h"
#include "workflow/workflow_graph.h"
#include "workflow/workflow_json.h"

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
#include "qstring_print.h"
#include "test_env.h"

namespace vantrell::test {

using Json = nlohmann::ordered_json;
using NodeLogic = QCoro::Task<NodeValues> (*)(NodeContext&);

// One run of a node's type logic: what it put out, logged and threw.
struct NodeRun {
  QString nodeId;
  NodeValues outputs;
  QStringList log;
  std::optional<QString> error;  // the shown text, "Exception: ..." for ours

  std::optional<QString> out(const QString& suffix) const {
    const auto it = outputs.constFind(nodeId + suffix);
    if (it == outputs.constEnd()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
  }
};

// Runs `logic` on a new catalog node of `type`, its settings overridden by
// `settings` (a null member removes the setting), with inputs given by port
// suffix.
inline NodeRun runNode(const QString& type, NodeLogic logic, const Json& settings,
                       const QList<QPair<QString, Json>>& inputs = {}, ServiceContainer* services = nullptr) {
  WorkflowNode node = NodeFactory::createNode(NodePosition{}, type);
  for (const auto& [key, value] : settings.items()) {
    if (value.is_null())
      node.data.erase(key);
    else
      node.data[key] = value;
  }
  NodeValues inputValues;
  for (const auto& [suffix, value] : inputs) inputValues.insert(node.id + suffix, value);
  const std::optional<QHash<QString, QString>> noPayload;
  NodeRun run;
  run.nodeId = node.id;
  NodeContext ctx{node, inputValues, noPayload, [&](const QString& line) { run.log.append(line); }, services};
  try {
    run.outputs = awaitTask(logic(ctx));
  } catch (const std::exception& e) {
    run.error = errorText(e);
  }
  return run;
}

// A file of a running test server (tests/servers): its certificate
// authority, ports, received mail.
inline QString serverFile(const QString& server, const QString& name) {
  return QStringLiteral(VANTRELL_SERVER_STATE "/") + server + u'/' + name;
}

inline QByteArray readBytes(const QString& path) {
  QFile file(path);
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
// home and preferences included) changed by `env`.
inline CliRun runCli(const WorkflowGraph& graph, const QList<QPair<QString, QString>>& env = {}) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const auto& [name, value] : env) {
    if (value.isNull())
      environment.remove(name);
    else
      environment.insert(name, value);
  }
  QProcess cli;
  cli.setProcessEnvironment(environment);
  cli.start(QStringLiteral(VANTRELL_CLI), {QStringLiteral("run"), saveWorkflow(graph)});
  EXPECT_TRUE(cli.waitForFinished(60000)) << "vantrell-cli did not finish";
  CliRun r;
  r.exitCode = cli.exitCode();
  r.out = QString::fromUtf8(cli.readAllStandardOutput());
  r.err = QString::fromUtf8(cli.readAllStandardError());
  return r;
}

}  // namespace vantrell::test
