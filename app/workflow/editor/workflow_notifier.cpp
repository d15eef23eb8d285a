/*
 * Holds the editor's state in memory and changes it by replacement: a method copies what it needs,
 * alters the copy and publishes it. Graph edits go through updateGraph, selection, hover and draft
 * through apply, and run highlights through setState. An edge is drawn with startDraftEdge,
 * updateDraftEdge and finishDraftEdge, and tryAddEdge decides whether it may exist, refusing one
 * that would close a cycle or give an input a second edge. Nothing here writes to the store; rowOf
 * only builds the row for it.
 */
#include "workflow_notifier.h"

#include "workflow/graph/uuid.h"
#include "workflow/graph/workflow_json.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <cmath>
#include <vector>

namespace vantrell {

WorkflowNotifier::WorkflowNotifier(QObject* parent) : StateNotifier<WorkflowState>(WorkflowState(), parent) {}

// Apart from `any` on either side there is no conversion: two different concrete types do not
// match.
bool WorkflowNotifier::areTypesCompatible(DataType output, DataType input) {
  return output == input || output == DataType::any || input == DataType::any;
}

SavedWorkflow WorkflowNotifier::rowOf(const WorkflowGraph& graph) {
  SavedWorkflow row;
  row.id = graph.id;
  row.name = graph.name;
  row.contentJson = toJsonText(graph);
  row.isActive = graph.isActive;
  // Local time of this call, not of the last edit, so two rows built from an unchanged graph can
  // differ here.
  row.updatedAt = QDateTime::currentDateTime();
  return row;
}

void WorkflowNotifier::updateGraph(const WorkflowGraph::Patch& patch) {
  WorkflowGraph::Patch keepId = patch;
  // An id in the patch is dropped, so an edit cannot turn the shown workflow into another one.
  // WorkflowHistory depends on this: it forgets its steps when the id changes.
  keepId.id.reset();
  apply({.graph = state().graph.copyWith(keepId)});
}

// --- graph editing

void WorkflowNotifier::addNode(const WorkflowNode& node) {
  OrderedMap<WorkflowNode> nodes = state().graph.nodes;
  // Inserting under an id already present replaces that node; updateNodePosition and
  // updateNodeData rely on the same behaviour.
  nodes.insert(node.id, node);
  updateGraph({.nodes = std::move(nodes)});
}

void WorkflowNotifier::removeNode(const QString& nodeId) {
  OrderedMap<WorkflowNode> nodes = state().graph.nodes;
  nodes.remove(nodeId);
  OrderedMap<Edge> edges;
  for (const auto& [key, edge] : state().graph.edges)
    if (edge.sourceNodeId != nodeId && edge.targetNodeId != nodeId) edges.insert(key, edge);
  const bool wasSelected = state().selectedNodeId == nodeId;
  // Nodes and edges change in one patch, so listeners do not see an edge whose node is already
  // gone.
  updateGraph({.nodes = std::move(nodes), .edges = std::move(edges)});
  if (wasSelected) selectNode(std::nullopt);
  // Runs even when another node was selected: the draft edge or hovered port may belong to the
  // removed node, so both are dropped with the selection.
  clearSelection();
}

void WorkflowNotifier::restoreContent(const OrderedMap<WorkflowNode>& nodes, const OrderedMap<Edge>& edges) {
  // Undoing an added node takes it away, and a selection pointing at it must go too. A selected
  // node that is in the restored content stays selected.
  const bool selectionGone = state().selectedNodeId && !nodes.find(*state().selectedNodeId);
  updateGraph({.nodes = nodes, .edges = edges});
  if (selectionGone) selectNode(std::nullopt);
}

void WorkflowNotifier::updateNodePosition(const QString& nodeId, const NodePosition& position) {
  const WorkflowNode* node = state().graph.nodes.find(nodeId);
  if (!node) return;
  OrderedMap<WorkflowNode> nodes = state().graph.nodes;
  // `node` points into the current state, so the changed copy is built before updateGraph replaces
  // that state.
  nodes.insert(nodeId, node->copyWith({.position = position}));
  updateGraph({.nodes = std::move(nodes)});
}

void WorkflowNotifier::updateNodeData(const QString& nodeId, const QString& key, const nlohmann::ordered_json& value) {
  const WorkflowNode* node = state().graph.nodes.find(nodeId);
  if (!node) return;
  nlohmann::ordered_json data = node->data;
  // Adds the field when it is missing. The data must be a JSON object or null, because indexing
  // another JSON type by a string key throws.
  data[key.toStdString()] = value;
  OrderedMap<WorkflowNode> nodes = state().graph.nodes;
  nodes.insert(nodeId, node->copyWith({.data = std::move(data)}));
  updateGraph({.nodes = std::move(nodes)});
}

namespace {

// The result points into the given list and is valid only while that list lives unchanged.
const Port* findPort(const QList<Port>& ports, const QString& portId) {
  for (const Port& p : ports)
    if (p.id == portId) return &p;
  return nullptr;
}

}  // namespace

// The rules run in a fixed order and the first failing one decides; the
// canvas shows no reason, so only the outcome matters to callers.
bool WorkflowNotifier::tryAddEdge(const QString& sourceNodeId, const QString& sourcePortId,
                                  const QString& targetNodeId, const QString& targetPortId) {
  if (sourceNodeId == targetNodeId) return false;
  const WorkflowGraph& graph = state().graph;
  const WorkflowNode* source = graph.nodes.find(sourceNodeId);
  const WorkflowNode* target = graph.nodes.find(targetNodeId);
  if (!source || !target) return false;
  // The source port is sought among outputs only and the target among inputs only, so dropping on
  // a hovered output ends in a refusal.
  const Port* out = findPort(source->outputs, sourcePortId);
  const Port* in = findPort(target->inputs, targetPortId);
  if (!out || !in) return false;
  if (!areTypesCompatible(out->dataType, in->dataType)) return false;
  // If the target already leads to the source, the new edge would close a loop. With A to B and B
  // to C present, C to A is refused because A reaches C, while A to C passes this check.
  if (hasPath(targetNodeId, sourceNodeId, graph.edges)) return false;
  // An input takes one edge, and a second one is refused instead of replacing the first. An output
  // may feed several inputs.
  for (const auto& [key, edge] : graph.edges)
    if (edge.targetNodeId == targetNodeId && edge.targetPortId == targetPortId) return false;

  Edge edge{.id = newUuid(),
            .sourceNodeId = sourceNodeId,
            .sourcePortId = sourcePortId,
            .targetNodeId = targetNodeId,
            .targetPortId = targetPortId};
  OrderedMap<Edge> edges = graph.edges;
  edges.insert(edge.id, edge);
  updateGraph({.edges = std::move(edges)});
  return true;
}

// Depth-first over the edges with an explicit stack: a long chain of nodes
// must not exhaust the call stack. Successors are visited in edge order.
bool WorkflowNotifier::hasPath(const QString& start, const QString& goal, const OrderedMap<Edge>& edges) {
  QHash<QString, QList<QString>> successors;
  for (const auto& [key, edge] : edges) successors[edge.sourceNodeId].append(edge.targetNodeId);

  QSet<QString> visited;
  std::vector<QString> pending{start};
  while (!pending.empty()) {
    const QString node = std::move(pending.back());
    pending.pop_back();
    if (node == goal) return true;
    // A node can be pending twice when two others lead to it. The check also ends the walk if a
    // loaded graph already contains a cycle.
    if (visited.contains(node)) continue;
    visited.insert(node);
    const QList<QString> next = successors.value(node);
    // Pushed in reverse so that the first successor is taken first.
    for (auto it = next.crbegin(); it != next.crend(); ++it)
      if (!visited.contains(*it)) pending.push_back(*it);
  }
  return false;
}

void WorkflowNotifier::removeEdgesForPort(const QString& nodeId, const QString& portId) {
  OrderedMap<Edge> edges;
  for (const auto& [key, edge] : state().graph.edges) {
    const bool atSource = edge.sourceNodeId == nodeId && edge.sourcePortId == portId;
    const bool atTarget = edge.targetNodeId == nodeId && edge.targetPortId == portId;
    if (!atSource && !atTarget) edges.insert(key, edge);
  }
  updateGraph({.edges = std::move(edges)});
}

// --- selection, hover and the edge being drawn

void WorkflowNotifier::selectNode(const std::optional<QString>& nodeId) {
  // Leaving the id out of a patch means "unchanged", so dropping the selection needs its own flag.
  apply({.selectedNodeId = nodeId, .clearSelection = !nodeId.has_value()});
}

void WorkflowNotifier::clearSelection() { apply({.clearSelection = true, .clearDraft = true, .clearHovered = true}); }

void WorkflowNotifier::setHoveredPort(const QString& nodeId, const QString& portId) {
  apply({.hoveredPort = PortReference{nodeId, portId}});
}

void WorkflowNotifier::clearHoveredPort() { apply({.clearHovered = true}); }

void WorkflowNotifier::startDraftEdge(const QString& nodeId, const QString& portId, const NodePosition& position) {
  // The position must be in the same canvas units as the node positions, since finishDraftEdge
  // measures its distance to port anchors computed from them.
  apply({.draftEdge = DraftEdge{nodeId, portId, position}});
}

void WorkflowNotifier::updateDraftEdge(double dx, double dy) {
  if (!state().draftEdge) return;
  DraftEdge draft = *state().draftEdge;
  draft.currentPosition = NodePosition{draft.currentPosition.x + dx, draft.currentPosition.y + dy};
  apply({.draftEdge = std::move(draft)});
}

std::optional<PortReference> WorkflowNotifier::inputPortNear(const NodePosition& point,
                                                              const QString& exceptNodeId) const {
  for (const auto& [key, node] : state().graph.nodes) {
    // An edge back to its own node would be refused, and matching it here could hide a usable
    // input further on.
    if (node.id == exceptNodeId) continue;
    for (qsizetype i = 0; i < node.inputs.size(); ++i) {
      const double anchorX = node.position.x;
      // Inputs sit on the node's left edge, one row apart: the third input of a node at y = 100 is
      // at 100 + kFirstPortRowY + 2 * kPortRowHeight. The canvas must draw ports at the same place
      // for snapping to feel right.
      const double anchorY = node.position.y + WorkflowNode::kFirstPortRowY + WorkflowNode::kPortRowHeight * double(i);
      if (std::hypot(point.x - anchorX, point.y - anchorY) < kSnapDistance)
        return PortReference{node.id, node.inputs[i].id};
    }
  }
  return std::nullopt;
}

// A hovered port wins whatever it is; otherwise the first input anchor in
// reach, not the nearest, so the choice does not depend on pixel-exact drops.
void WorkflowNotifier::finishDraftEdge() {
  if (!state().draftEdge) return;
  const DraftEdge draft = *state().draftEdge;
  std::optional<PortReference> target = state().hoveredPort;
  if (!target) target = inputPortNear(draft.currentPosition, draft.sourceNodeId);
  if (target) tryAddEdge(draft.sourceNodeId, draft.sourcePortId, target->nodeId, target->portId);
  // Runs whether or not an edge was added, so a refused drop leaves no loose line behind.
  apply({.clearDraft = true});
}

void WorkflowNotifier::cancelDraftEdge() {
  if (!state().draftEdge) return;
  apply({.clearDraft = true});
}

// --- run highlights

void WorkflowNotifier::setExecutingNode(const std::optional<QString>& nodeId) {
  WorkflowState next = state();
  // An empty id is stored as it is and so ends the highlight. An earlier failure is cleared in
  // either case.
  next.executingNodeId = nodeId;
  next.failedNodeId.reset();
  next.failedError.clear();
  setState(std::move(next));
}

void WorkflowNotifier::setFailedNode(const QString& nodeId, const QString& errorText) {
  WorkflowState next = state();
  next.failedNodeId = nodeId;
  next.failedError = errorText;
  // A node is shown as running or as failed, not both, so a failure ends the running highlight.
  next.executingNodeId.reset();
  setState(std::move(next));
}

const WorkflowState& WorkflowNotifier::resetExecutionState() {
  WorkflowState next = state();
  next.executingNodeId.reset();
  next.failedNodeId.reset();
  next.failedError.clear();
  setState(std::move(next));
  // This refers to the notifier's own state; a caller that needs these values after a later change
  // must copy them.
  return state();
}

// --- which workflow is shown

void WorkflowNotifier::loadWorkflow(const WorkflowGraph& graph) { setState(WorkflowState::fresh(graph)); }

// Changes the name in memory only, and not as an undo step, since history snapshots hold just
// nodes and edges.
void WorkflowNotifier::setWorkflowName(const QString& name) { updateGraph({.name = name}); }

// Sets only the flag; writing the row and re-arming the triggers belong to
// WorkflowCommands::setActive.
void WorkflowNotifier::setActiveFlag(bool isActive) { updateGraph({.isActive = isActive}); }

}  // namespace vantrell
