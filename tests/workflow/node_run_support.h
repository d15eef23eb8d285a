#pragma once

// Runs one node's logic outside an engine run, for tests of node families.

#include "await_task.h"

#include "ai/local_ai_engine.h"
#include "core/app_error.h"
#include "workflow/graph/node_factory.h"
#include "workflow/nodes/node_context.h"

#include <QHash>
#include <QMap>
#include <QStringList>

#include <memory>
#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vantrell::test {

using NodeLogic = QCoro::Task<NodeValues> (*)(NodeContext&);
using NodeInputs = QMap<QString, nlohmann::ordered_json>;  // input port suffix -> value
using NodeTexts = QMap<QString, QString>;                   // output port suffix -> text

// What one run of a node's logic put out, logged and threw.
struct NodeRun {
  QString nodeId;
  NodeValues outputs;            // keyed by full port id
  QStringList log;
  std::optional<QString> error;  // the shown text, "Exception: ..." for ours

  // The shown error, "" when the run succeeded.
  QString failure() const { return error.value_or(QString()); }
  // The text on the output port with `suffix`.
  std::optional<QString> out(const QString& suffix) const {
    const auto it = outputs.constFind(nodeId + suffix);
    if (it == outputs.constEnd()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
  }
  // The text of the only output written, for node types with one output.
  std::optional<QString> only() const {
    EXPECT_LE(outputs.size(), 1);
    if (outputs.isEmpty()) return std::nullopt;
    return QString::fromStdString(outputs.constBegin()->get<std::string>());
  }
  // Every output as text, by port suffix.
  NodeTexts texts() const {
    NodeTexts all;
    for (auto it = outputs.constBegin(); it != outputs.constEnd(); ++it) {
      EXPECT_TRUE(it.key().startsWith(nodeId)) << it.key().toStdString();
      EXPECT_TRUE(it.value().is_string()) << it.key().toStdString();
      all.insert(it.key().mid(nodeId.size()), QString::fromStdString(it.value().get<std::string>()));
    }
    return all;
  }
};

// What the node's context holds besides the node.
struct NodeSetup {
  NodeInputs inputs;
  std::optional<QHash<QString, QString>> payload;
  ServiceContainer* services = nullptr;
  std::shared_ptr<LocalAIEngine> engine;
};

// A catalog node: the type's default settings with `data` laid over them (a
// null in `data` removes that setting).
inline WorkflowNode makeNode(const QString& type, const nlohmann::ordered_json& data = nlohmann::ordered_json::object()) {
  WorkflowNode node = NodeFactory::createNode({0, 0}, type);
  for (const auto& [key, value] : data.items()) {
    if (value.is_null())
      node.data.erase(key);
    else
      node.data[key] = value;
  }
  return node;
}

inline NodeRun runNode(NodeLogic logic, const WorkflowNode& node, NodeSetup setup = {}) {
  NodeValues inputs;
  for (auto it = setup.inputs.constBegin(); it != setup.inputs.constEnd(); ++it) inputs.insert(node.id + it.key(), it.value());
  NodeRun run;
  run.nodeId = node.id;
  NodeContext ctx{node, inputs, setup.payload, [&](const QString& line) { run.log.append(line); }, setup.services,
                  std::move(setup.engine)};
  try {
    run.outputs = awaitTask(logic(ctx));
  } catch (const std::exception& e) {
    run.error = errorText(e);
  }
  return run;
}

// The same on a new node of `type` with `settings` laid over its defaults.
inline NodeRun runNode(const QString& type, NodeLogic logic,
                       const nlohmann::ordered_json& settings = nlohmann::ordered_json::object(),
                       const NodeInputs& inputs = {}, ServiceContainer* services = nullptr) {
  return runNode(logic, makeNode(type, settings), {inputs, std::nullopt, services, nullptr});
}

}  // namespace vantrell::test
