#pragma once

#include "workflow/graph/node_position.h"
#include "workflow/graph/workflow_graph.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantrell {

// The edge being drawn with the mouse: where it starts and where its loose end
// is drawn on the canvas.
struct DraftEdge {
  QString sourceNodeId;
  QString sourcePortId;
  NodePosition currentPosition;

  friend bool operator==(const DraftEdge&, const DraftEdge&) = default;
};

// A port named by its node and its own id.
struct PortReference {
  QString nodeId;
  QString portId;

  friend bool operator==(const PortReference&, const PortReference&) = default;
};

// Everything the workflow editor shows: the graph being edited, the selection,
// the edge being drawn, the port under the pointer and the run highlights.
// Immutable: WorkflowNotifier publishes a new record for every change.
// Invariant kept by the notifier: at most one of executingNodeId and
// failedNodeId names a node.
struct WorkflowState {
  // A graph with an empty id means that no workflow is loaded.
  static inline const QString kInitialName = QStringLiteral("New AI Agent Workflow");
  static inline const QString kNoWorkflowName = QStringLiteral("No Workflow selected");

  WorkflowGraph graph = emptyGraph(kInitialName);
  std::optional<QString> selectedNodeId;
  std::optional<DraftEdge> draftEdge;
  std::optional<PortReference> hoveredPort;
  std::optional<QString> executingNodeId;
  std::optional<QString> failedNodeId;
  // Why the failed node failed, as the run reported it; empty without a
  // failed node (and when the run gave no reason).
  QString failedError;

  // An absent field keeps the current value. Fields become empty only through
  // the flags: clearSelection also drops both run highlights, clearDraft also
  // forgets the hovered port.
  struct Patch {
    std::optional<WorkflowGraph> graph;
    std::optional<QString> selectedNodeId;
    std::optional<DraftEdge> draftEdge;
    std::optional<PortReference> hoveredPort;
    std::optional<QString> executingNodeId;
    std::optional<QString> failedNodeId;
    std::optional<QString> failedError;
    bool clearSelection = false;
    bool clearDraft = false;
    bool clearHovered = false;
  };
  WorkflowState copyWith(const Patch& patch) const;

  // A state holding only this graph: no selection, draft, hovered port or highlight.
  static WorkflowState fresh(WorkflowGraph graph);
  // The no-workflow graph: empty id, no nodes or edges, inactive.
  static WorkflowGraph emptyGraph(const QString& name);

  bool isLoaded() const { return !graph.id.isEmpty(); }
  // Whether the graph holds a node that starts runs by itself; only such a
  // workflow may be switched active.
  bool hasTriggerNode() const;
  // Trigger node types: every watcher, the schedule, the mail trigger and OS events.
  static bool isTriggerType(const QString& type);

  // The trigger nodes that hand a file on to the nodes after them (the
  // folder and file watchers), in node order. An armed one passes the file
  // its event names; a run by hand has no event, and the configured path
  // (a folder, for the folder watcher) is not the file the workflow expects.
  QStringList fileTriggerNodeIds() const;
  // Whether a run by hand asks the user for a sample file to run with.
  bool runNeedsSampleFile() const { return !fileTriggerNodeIds().isEmpty(); }
  // The trigger payload of a run by hand with that sample file: the file for
  // every file-passing trigger, as an armed trigger would pass it.
  QHash<QString, QString> samplePayload(const QString& samplePath) const;

  friend bool operator==(const WorkflowState&, const WorkflowState&) = default;
};

}  // namespace vantrell
