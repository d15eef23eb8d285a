/*
 * Keeps undo and redo as pairs of whole snapshots. An editing call copies nodes and edges, lets
 * the notifier make the change, then gives the copy to record(), which compares it with the
 * current graph and stores a step only when the two differ. Undo and redo move a step between the
 * two stacks and write one of its snapshots back through the notifier. A drag is spread over
 * beginMove, moveNode and endMove, with the starting snapshot held in between.
 */
#include "workflow_history.h"

#include "workflow_notifier.h"

#include "workflow/graph/uuid.h"

namespace vantrell {

WorkflowHistory::WorkflowHistory(std::shared_ptr<WorkflowNotifier> editor, QObject* parent)
    : QObject(parent), m_editor(std::move(editor)) {
  m_workflowId = m_editor->state().graph.id;
  // Steps belong to one workflow: another one loaded (or a new one) drops them.
  m_watch = connect(m_editor.get(), &NotifierBase::changed, this, [this] {
    if (m_editor->state().graph.id != m_workflowId) {
      // Edits and restores keep the graph's id, so a new id means loadWorkflow was called.
      m_workflowId = m_editor->state().graph.id;
      forget();
    }
  });
}

WorkflowHistory::~WorkflowHistory() { disconnect(m_watch); }

WorkflowHistory::Content WorkflowHistory::content() const {
  const WorkflowGraph& graph = m_editor->state().graph;
  return Content{graph.nodes, graph.edges};
}

void WorkflowHistory::record(Content before, const QString& mergeKey) {
  Content after = content();
  // An edit that ends where it began, such as a refused edge, leaves both stacks alone, so redo
  // stays possible.
  if (after.nodes == before.nodes && after.edges == before.edges) return;
  // Typing "a", then "ab", in one field keeps the first `before` and replaces `after`, giving one
  // step. With redo steps waiting, the edit gets a step of its own.
  if (!mergeKey.isEmpty() && !m_undo.empty() && m_undo.back().mergeKey == mergeKey && m_redo.empty()) {
    m_undo.back().after = std::move(after);
  } else {
    m_undo.push_back(Step{std::move(before), std::move(after), mergeKey});
  }
  m_redo.clear();
  emit changed();
}

void WorkflowHistory::restore(const Content& content) { m_editor->restoreContent(content.nodes, content.edges); }

void WorkflowHistory::forget() {
  const bool had = !m_undo.empty() || !m_redo.empty();
  m_undo.clear();
  m_redo.clear();
  // Without this, an endMove after a workflow switch would record the old workflow's content as a
  // step of the new one.
  m_moveStart.reset();
  if (had) emit changed();
}

void WorkflowHistory::addNode(const WorkflowNode& node) {
  Content before = content();
  m_editor->addNode(node);
  record(std::move(before));
}

void WorkflowHistory::removeNode(const QString& nodeId) {
  Content before = content();
  m_editor->removeNode(nodeId);
  record(std::move(before));
}

void WorkflowHistory::beginMove(const QString& nodeId) {
  Q_UNUSED(nodeId);
  // The snapshot covers the whole graph, so it does not matter which card is dragged.
  m_moveStart = content();
}

void WorkflowHistory::moveNode(const QString& nodeId, const NodePosition& position) {
  m_editor->updateNodePosition(nodeId, position);
}

void WorkflowHistory::endMove() {
  if (!m_moveStart) return;
  Content before = std::move(*m_moveStart);
  m_moveStart.reset();
  record(std::move(before));
}

void WorkflowHistory::updateNodeData(const QString& nodeId, const QString& key, const nlohmann::ordered_json& value) {
  Content before = content();
  m_editor->updateNodeData(nodeId, key, value);
  // The line break keeps node "n1" with field "2x" apart from node "n12" with field "x".
  record(std::move(before), nodeId + QLatin1Char('\n') + key);
}

void WorkflowHistory::finishDraftEdge() {
  Content before = content();
  m_editor->finishDraftEdge();
  record(std::move(before));
}

void WorkflowHistory::removeEdgesForPort(const QString& nodeId, const QString& portId) {
  Content before = content();
  m_editor->removeEdgesForPort(nodeId, portId);
  record(std::move(before));
}

QString WorkflowHistory::copySelected() const {
  const WorkflowState& state = m_editor->state();
  if (!state.selectedNodeId) return QString();
  const WorkflowNode* node = state.graph.nodes.find(*state.selectedNodeId);
  if (!node) return QString();
  return QString::fromStdString(node->toMap().dump(2));
}

bool WorkflowHistory::paste(const QString& text) {
  if (!m_editor->state().isLoaded()) return false;
  WorkflowNode node;
  try {
    const auto map = nlohmann::ordered_json::parse(text.toStdString());
    node = WorkflowNode::fromMap(map);
  } catch (const std::exception&) {
    return false;  // not a node: the clipboard holds something else
  }
  const NodePosition at{node.position.x + kPasteOffset, node.position.y + kPasteOffset};
  // Nodes are keyed by id, so keeping the copied id would replace the original. A node copied at
  // (100, 50) lands at (140, 90).
  node = node.copyWith({.id = newUuid(), .position = at});
  addNode(node);
  m_editor->selectNode(node.id);
  return true;
}

bool WorkflowHistory::canUndo() const { return !m_undo.empty(); }

bool WorkflowHistory::canRedo() const { return !m_redo.empty(); }

void WorkflowHistory::undo() {
  if (m_undo.empty()) return;
  Step step = std::move(m_undo.back());
  m_undo.pop_back();
  step.mergeKey.clear();  // typing after an undo starts a step of its own
  restore(step.before);
  m_redo.push_back(std::move(step));
  emit changed();
}

void WorkflowHistory::redo() {
  if (m_redo.empty()) return;
  Step step = std::move(m_redo.back());
  m_redo.pop_back();
  // The step returns without a merge key, since undo cleared it, so later typing does not join it.
  restore(step.after);
  m_undo.push_back(std::move(step));
  emit changed();
}

}  // namespace vantrell
