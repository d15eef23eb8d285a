#pragma once

#include "workflow/graph/workflow_graph.h"
#include "workflow/nodes/node_context.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace vantrell {

class LocalAIEngine;
class ServiceContainer;

// One node that ran, as a recorder sees it. The values are the run's own,
// shared and not copied (NodeValues is implicitly shared): a recorder that
// keeps them takes a reference, and must not change them.
struct NodeRecord {
  const WorkflowNode& node;
  const NodeValues& inputs;
  const NodeValues* outputs;   // null when the node failed
  const QString* errorText;    // set when the node failed
  qint64 startedMs;            // since the epoch
  qint64 elapsedNs;
};

// What a run reports as it goes; every member may be empty (a triggered run
// watches no node start or end).
struct RunObserver {
  std::function<void(const QString& nodeId)> onNodeStart;
  std::function<void(const QString& nodeId)> onNodeComplete;
  std::function<void(const QString& nodeId, const QString& errorText)> onNodeError;
  std::function<void(const QString& message, bool isError)> onLog;
  // After each node that ran; nothing is measured unless this is set.
  std::function<void(const NodeRecord& record)> onNodeRecord;
  // Once, after the run's last line: whether it ended with the success line,
  // and its fatal error otherwise ("" for a cycle).
  std::function<void(bool succeeded, const QString& errorText)> onRunEnd;
};

// Everything a run needs besides its graph.
struct RunOptions {
  // The loaded model for the AI nodes; none in a headless run.
  std::shared_ptr<LocalAIEngine> aiEngine;
  // The window's services for nodes that reach other subsystems; none in a headless run.
  ServiceContainer* services = nullptr;
  // What the firing trigger passes in; absent for a run by hand.
  std::optional<QHash<QString, QString>> triggerPayload;
  RunObserver observer;
};

// Runs one workflow graph once: orders the nodes so that every node runs after
// the nodes feeding it, runs them one at a time on the event loop, carries the
// values along the edges and reports every step through the callbacks.
// Built per run and dropped afterwards; nothing of a run survives in it.
//
// Lifetime: callers that await execute() may keep the engine anywhere. A
// caller that starts a run without waiting builds the engine with
// std::make_shared and may drop its handle at once: the running execute()
// holds the engine until the run has ended.
class ExecutionEngine : public std::enable_shared_from_this<ExecutionEngine> {
 public:
  // The run's own lines; node lines come from the type logic.
  static inline const QString kStartPrefix = QStringLiteral("🚀 Starte Workflow: ");
  static inline const QString kCycleLine =
      QStringLiteral("❌ Fehler: Zyklus (Endlosschleife) erkannt oder fehlende Inputs!");
  static inline const QString kNodePrefix = QStringLiteral("▶️ Führe aus: [");
  static inline const QString kNodeSuffix = QStringLiteral("]");
  static inline const QString kSuccessLine = QStringLiteral("✅ Workflow erfolgreich beendet.");
  static inline const QString kFatalPrefix = QStringLiteral("💥 Schwerer Fehler im Workflow: ");

  ExecutionEngine(WorkflowGraph graph, RunOptions options);

  ExecutionEngine(const ExecutionEngine&) = delete;
  ExecutionEngine& operator=(const ExecutionEngine&) = delete;

  // Runs the graph. Never throws: a failure ends the run with the fatal line
  // after onNodeError. Call once per engine.
  QCoro::Task<void> execute();

  const WorkflowGraph& graph() const { return m_graph; }
  const std::shared_ptr<LocalAIEngine>& aiEngine() const { return m_aiEngine; }
  ServiceContainer* services() const { return m_services; }

 private:
  // The edges that touch one node, in edge order, as positions in m_edges.
  struct NodeEdges {
    std::vector<qsizetype> incoming;
    std::vector<qsizetype> outgoing;
  };

  // Indexes nodes and edges once per run, so that running a node costs only
  // its own edges: no scan of all edges, no lookup by id per node.
  void indexEdges();
  // Positions in graph.nodes in run order; empty on a cycle or on an edge
  // from a node that does not exist. Ties: node order for the starting
  // nodes, edge order for the nodes released later.
  std::vector<qsizetype> getTopologicalOrder() const;
  QCoro::Task<void> executeNode(qsizetype position);
  QCoro::Task<NodeValues> runNodeLogic(const WorkflowNode& node, const NodeValues& inputs);

  void log(const QString& message, bool isError = false) const;
  void endRun(bool succeeded, const QString& errorText) const;

  const WorkflowGraph m_graph;
  const std::shared_ptr<LocalAIEngine> m_aiEngine;
  ServiceContainer* const m_services;
  const std::optional<QHash<QString, QString>> m_triggerPayload;
  const RunObserver m_observer;
  const std::function<void(const QString&)> m_nodeLog;

  // Filled by indexEdges.
  std::vector<const QString*> m_nodeKeys;       // graph.nodes keys, node order
  std::vector<const WorkflowNode*> m_nodes;     // graph.nodes values, node order
  std::vector<const Edge*> m_edges;             // graph.edges, edge order
  std::vector<qsizetype> m_edgeSlot;            // per edge: its place in m_edgeValues
  // Edges join nodes by the node's id; nodes that (against the editor's
  // rules) share an id share one list.
  std::vector<qsizetype> m_edgeListOfNode;      // per node: its place in m_edgeLists
  std::vector<NodeEdges> m_edgeLists;

  // The value carried by each edge, one slot per distinct edge id; empty
  // until the source node stores one. Starts empty for every run.
  std::vector<std::optional<nlohmann::ordered_json>> m_edgeValues;
};

}  // namespace vantrell
