#pragma once

#include "workflow_state.h"

#include "workflow/graph/data_type.h"

#include "core/notifier.h"
#include "storage/table_rows.h"

#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

namespace vantrell {

// The workflow editor's state holder. Every gesture of the canvas, the
// settings panel, the header and the node picker is one operation here; each
// publishes a new WorkflowState (with new graph maps where the graph changes)
// and never changes the previous one.
//
// It holds memory only: what reads or writes the store (create, open,
// rename, delete, reload, activate, save) is WorkflowCommands, which drives
// the operations here.
class WorkflowNotifier : public StateNotifier<WorkflowState> {
 public:
  static inline const QString kUnnamedWorkflowName = QStringLiteral("Unnamed Workflow");
  // Within this canvas distance (strictly less) a dropped draft snaps to an input port.
  static constexpr double kSnapDistance = 30.0;

  explicit WorkflowNotifier(QObject* parent = nullptr);

  // Whether an edge may join an output of type `output` to an input of type `input`.
  static bool areTypesCompatible(DataType output, DataType input);

  // --- graph editing
  void addNode(const WorkflowNode& node);
  void removeNode(const QString& nodeId);
  void updateNodePosition(const QString& nodeId, const NodePosition& position);
  void updateNodeData(const QString& nodeId, const QString& key, const nlohmann::ordered_json& value);
  // Adds the edge when every editing rule holds; false (and nothing changed) otherwise.
  bool tryAddEdge(const QString& sourceNodeId, const QString& sourcePortId, const QString& targetNodeId,
                  const QString& targetPortId);
  void removeEdgesForPort(const QString& nodeId, const QString& portId);
  // Puts nodes and edges back as they were (undo and redo); the workflow's
  // id, name and flag stay. A selection of a node that is gone is dropped.
  void restoreContent(const OrderedMap<WorkflowNode>& nodes, const OrderedMap<Edge>& edges);

  // --- selection, hover and the edge being drawn
  void selectNode(const std::optional<QString>& nodeId);
  void clearSelection();
  void setHoveredPort(const QString& nodeId, const QString& portId);
  void clearHoveredPort();
  void startDraftEdge(const QString& nodeId, const QString& portId, const NodePosition& position);
  void updateDraftEdge(double dx, double dy);
  void finishDraftEdge();
  // Drops the edge being drawn without adding anything (Escape on the
  // canvas); the hovered port is forgotten with it. Nothing without a draft.
  void cancelDraftEdge();

  // --- run highlights
  void setExecutingNode(const std::optional<QString>& nodeId);
  // errorText: why it failed, shown on its card.
  void setFailedNode(const QString& nodeId, const QString& errorText = QString());
  const WorkflowState& resetExecutionState();

  // --- which workflow is shown
  // A fresh state around the graph: no selection, draft or highlight.
  void loadWorkflow(const WorkflowGraph& graph);
  // The shown workflow's name and activation flag; the rest stays.
  void setWorkflowName(const QString& name);
  void setActiveFlag(bool isActive);

  // The store row of a graph as the editor writes it, stamped now.
  static SavedWorkflow rowOf(const WorkflowGraph& graph);

 private:
  // Replaces the given graph fields, keeping the id and everything else of the state.
  void updateGraph(const WorkflowGraph::Patch& patch);
  void apply(const WorkflowState::Patch& patch) { setState(state().copyWith(patch)); }
  static bool hasPath(const QString& start, const QString& goal, const OrderedMap<Edge>& edges);
  // The first input port (node order, then input order; the draft's own node
  // skipped) whose anchor lies closer than kSnapDistance to the point.
  std::optional<PortReference> inputPortNear(const NodePosition& point, const QString& exceptNodeId) const;
};

}  // namespace vantrell
