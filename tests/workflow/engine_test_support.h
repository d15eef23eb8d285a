#pragma once

#include "await_task.h"

#include "workflow/engine/execution_engine.h"
#include "workflow/graph/node_factory.h"
#include "workflow/graph/workflow_graph.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include <nlohmann/json.hpp>

namespace vantrell::test {

// Builds graphs for engine tests: catalog nodes come from the real factory;
// plain nodes carry any type id and no ports (order tests need nothing more).
class GraphBuilder {
 public:
  explicit GraphBuilder(QString name = QStringLiteral("Test Flow")) { m_graph.name = std::move(name); }

  // A catalog node whose settings are the defaults overlaid with `data`.
  QString add(const QString& type, const nlohmann::ordered_json& data = nlohmann::ordered_json::object(),
              const QString& name = QString()) {
    WorkflowNode node = NodeFactory::createNode(NodePosition{0, 0}, type);
    for (const auto& [key, value] : data.items()) node.data[key] = value;
    if (!name.isEmpty()) node.name = name;
    const QString id = node.id;
    m_graph.nodes.insert(id, node);
    return id;
  }

  // A node with the given id, type and name and no ports.
  QString addPlain(const QString& id, const QString& type = QStringLiteral("noop")) {
    WorkflowNode node;
    node.id = id;
    node.type = type;
    node.name = id;
    m_graph.nodes.insert(id, node);
    return id;
  }

  // Gives a node another type id (for types outside the catalog).
  void retype(const QString& id, const QString& type, const QString& name) {
    WorkflowNode node = *m_graph.nodes.find(id);
    node.type = type;
    node.name = name;
    m_graph.nodes.insert(id, node);
  }

  // An edge between plain nodes, or from/to ids that are not in the graph.
  GraphBuilder& edge(const QString& source, const QString& target) {
    return connect(source, QStringLiteral("_out"), target, QStringLiteral("_in"));
  }

  // An edge from source's output port (id + suffix) to target's input port.
  GraphBuilder& connect(const QString& source, const QString& outSuffix, const QString& target,
                        const QString& inSuffix) {
    Edge e;
    e.id = QStringLiteral("e%1").arg(m_graph.edges.size() + 1);
    e.sourceNodeId = source;
    e.sourcePortId = source + outSuffix;
    e.targetNodeId = target;
    e.targetPortId = target + inSuffix;
    m_graph.edges.insert(e.id, e);
    return *this;
  }

  const WorkflowGraph& graph() const { return m_graph; }

 private:
  WorkflowGraph m_graph;
};

// Everything one run reported, in order.
struct RunRecord {
  struct Line {
    QString text;
    bool isError = false;
    friend bool operator==(const Line&, const Line&) = default;
  };
  QList<Line> lines;
  // "start:<id>", "complete:<id>", "error:<id>:<text>" in call order.
  QStringList events;

  QStringList texts() const {
    QStringList out;
    for (const Line& l : lines) out.append(l.text);
    return out;
  }
  // The ids of the nodes that started, in order.
  QStringList started() const {
    QStringList out;
    for (const QString& e : events)
      if (e.startsWith(QLatin1String("start:"))) out.append(e.mid(6));
    return out;
  }
  qsizetype errorLines() const {
    qsizetype n = 0;
    for (const Line& l : lines) n += l.isError ? 1 : 0;
    return n;
  }

  // Records node errors and lines; node starts and ends too when steps is set
  // (as the run button watches them; a triggered run does not).
  RunObserver observer(bool steps = true) {
    RunObserver o;
    if (steps) {
      o.onNodeStart = [this](const QString& id) { events.append(QStringLiteral("start:") + id); };
      o.onNodeComplete = [this](const QString& id) { events.append(QStringLiteral("complete:") + id); };
    }
    o.onNodeError = [this](const QString& id, const QString& text) {
      events.append(QStringLiteral("error:") + id + QStringLiteral(":") + text);
    };
    o.onLog = [this](const QString& text, bool isError) { lines.append({text, isError}); };
    return o;
  }
};

// An engine wired like the run button: all four callbacks recorded.
inline std::shared_ptr<ExecutionEngine> makeEngine(const WorkflowGraph& graph, RunRecord& record,
                                                   std::optional<QHash<QString, QString>> payload = std::nullopt) {
  return std::make_shared<ExecutionEngine>(
      graph, RunOptions{.triggerPayload = std::move(payload), .observer = record.observer()});
}

inline RunRecord runGraph(const WorkflowGraph& graph, std::optional<QHash<QString, QString>> payload = std::nullopt) {
  RunRecord record;
  auto engine = makeEngine(graph, record, std::move(payload));
  awaitTask(engine->execute());
  return record;
}

}  // namespace vantrell::test
