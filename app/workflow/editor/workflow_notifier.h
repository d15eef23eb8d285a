#pragma once

#include "workflow_state.h"

#include "workflow/graph/data_type.h"

#include "core/notifier.h"
#include "storage/table_rows.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace vantrell {

class AppDatabase;

// The workflow editor's state holder. Every gesture of the canvas, the
// settings panel, the header and the node picker is one operation here; each
// publishes a new WorkflowState (with new graph maps where the graph changes)
// and never changes the previous one.
//
// Editing operations touch memory only. The store-writing operations write
// one whole saved-workflow row of the graph as it is in the editor, so edits
// still pending are saved with them. A failed store read or write ends the
// operation with its error; state changes made before the failing step stay.
class WorkflowNotifier : public StateNotifier<WorkflowState> {
 public:
  // Asks the automation service to re-arm the triggers of all active workflows.
  using ActivationListener = std::function<QCoro::Task<void>()>;

  static inline const QString kUnnamedWorkflowName = QStringLiteral("Unnamed Workflow");
  // Within this canvas distance (strictly less) a dropped draft snaps to an input port.
  static constexpr double kSnapDistance = 30.0;

  explicit WorkflowNotifier(QObject* parent = nullptr);

  // The automation service is not part of the editor: whoever wires the
  // container installs its re-arm here. toggleActiveStatus starts it after the
  // row is written and does not wait for it; with no listener nothing is re-armed.
  void setActivationListener(ActivationListener listener) { m_onActivationChanged = std::move(listener); }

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
  void loadWorkflow(const WorkflowGraph& graph);
  QCoro::Task<void> reloadWorkflow(std::shared_ptr<AppDatabase> store);
  QCoro::Task<void> createNewWorkflow(std::shared_ptr<AppDatabase> store);
  QCoro::Task<void> renameWorkflow(QString newName, std::shared_ptr<AppDatabase> store);
  QCoro::Task<void> deleteCurrentWorkflow(std::shared_ptr<AppDatabase> store);
  QCoro::Task<void> toggleActiveStatus(bool isActive, std::shared_ptr<AppDatabase> store);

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

  ActivationListener m_onActivationChanged;
};

}  // namespace vantrell
