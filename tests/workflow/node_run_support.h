#pragma once

// Runs one node's logic outside an engine run, for tests of node families.

#include "await_task.h"

#include "ai/local_ai_engine.h"
#include "platform/app_error.h"
#include "workflow/node_factory.h"
#include "workflow/nodes/node_context.h"

#include <QMap>
#include <QStringList>

#include <memory>
#include <optional>

#include <gtest/gtest.h>

namespace vantrell::test {

using NodeInputs = QMap<QString, nlohmann::ordered_json>;  // input suffix -> value

struct NodeRun {
  std::optional<QString> output;  // the one output the node type writes
  QString failure;                // the error's shown text, "" when none
  QStringList lines;
};

// A catalog node; a null in `data` removes that setting.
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

// `output` is the text on the output port with `outSuffix`, or on the only
// port written when no suffix is given. A node writes one output at most.
inline NodeRun runNode(QCoro::Task<NodeValues> (*logic)(NodeContext&), const WorkflowNode& node, const NodeInputs& in,
                       ServiceContainer* services, std::shared_ptr<LocalAIEngine> engine = nullptr,
                       std::optional<QString> outSuffix = std::nullopt) {
  NodeValues inputs;
  for (auto it = in.constBegin(); it != in.constEnd(); ++it) inputs.insert(node.id + it.key(), it.value());
  const std::optional<QHash<QString, QString>> payload;
  NodeRun run;
  NodeContext ctx{node, inputs, payload, [&](const QString& line) { run.lines.append(line); }, services,
                  std::move(engine)};
  try {
    const NodeValues outputs = awaitTask(logic(ctx));
    EXPECT_LE(outputs.size(), 1);
    const auto it = outSuffix ? outputs.constFind(node.id + *outSuffix) : outputs.constBegin();
    if (it != outputs.constEnd()) run.output = QString::fromStdString(it->get<std::string>());
  } catch (const std::exception& e) {
    run.failure = errorText(e);
  }
  return run;
}

}  // namespace vantrell::test
