#include "workflow_state.h"

#include "workflow/graph/node_types.h"

namespace vantrell {

WorkflowState WorkflowState::copyWith(const Patch& p) const {
  WorkflowState s = *this;
  if (p.graph) s.graph = *p.graph;

  if (p.clearSelection) {
    s.selectedNodeId.reset();
    s.executingNodeId.reset();
    s.failedNodeId.reset();
    s.failedError.clear();
  } else {
    if (p.selectedNodeId) s.selectedNodeId = p.selectedNodeId;
    if (p.executingNodeId) s.executingNodeId = p.executingNodeId;
    if (p.failedNodeId) s.failedNodeId = p.failedNodeId;
    if (p.failedError) s.failedError = *p.failedError;
  }

  if (p.clearDraft)
    s.draftEdge.reset();
  else if (p.draftEdge)
    s.draftEdge = p.draftEdge;

  if (p.clearHovered || p.clearDraft)
    s.hoveredPort.reset();
  else if (p.hoveredPort)
    s.hoveredPort = p.hoveredPort;
  return s;
}

WorkflowState WorkflowState::fresh(WorkflowGraph graph) {
  WorkflowState s;
  s.graph = std::move(graph);
  return s;
}

WorkflowGraph WorkflowState::emptyGraph(const QString& name) {
  WorkflowGraph g;
  g.name = name;
  return g;
}

bool WorkflowState::isTriggerType(const QString& type) {
  // Matches the word anywhere in the type, so "my_watcher_2" counts; the other types must match
  // exactly.
  return type.contains(QStringLiteral("watcher")) || type == node_types::cronTrigger ||
         type == node_types::imapTrigger || type == QStringLiteral("os_event");
}

QStringList WorkflowState::fileTriggerNodeIds() const {
  QStringList ids;
  for (const auto& [id, node] : graph.nodes)
    if (node.type == node_types::folderWatcher || node.type == node_types::fileWatcher) ids.append(id);
  return ids;
}

QHash<QString, QString> WorkflowState::samplePayload(const QString& samplePath) const {
  QHash<QString, QString> payload;
  for (const QString& id : fileTriggerNodeIds()) payload.insert(id, samplePath);
  return payload;
}

bool WorkflowState::hasTriggerNode() const {
  for (const auto& [id, node] : graph.nodes)
    if (isTriggerType(node.type)) return true;
  return false;
}

}  // namespace vantrell
