#pragma once

#include "workflow/graph/workflow_graph.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace vantrell {

class WorkflowNotifier;

// Undo and redo for the editor: the canvas, the settings forms and the picker
// edit the graph through these calls instead of the notifier's, and each call
// that changes the graph becomes one step holding the nodes and edges before
// and after it. Undo puts the graph back exactly as it was (the same JSON).
// Loading another workflow forgets the steps.
class WorkflowHistory : public QObject {
  Q_OBJECT
 public:
  // Copies and pastes are shifted by this many canvas units right and down.
  static constexpr double kPasteOffset = 40.0;

  explicit WorkflowHistory(std::shared_ptr<WorkflowNotifier> editor, QObject* parent = nullptr);
  ~WorkflowHistory() override;

  void addNode(const WorkflowNode& node);
  void removeNode(const QString& nodeId);
  // A drag of a card: every move in between goes to the notifier at once,
  // and the whole drag is one step (none when the card did not move).
  void beginMove(const QString& nodeId);
  void moveNode(const QString& nodeId, const NodePosition& position);
  void endMove();
  // Edits of one field of one node that follow each other (typing) are one step.
  void updateNodeData(const QString& nodeId, const QString& key, const nlohmann::ordered_json& value);
  // Ends the edge being drawn; a step when it became an edge.
  void finishDraftEdge();
  void removeEdgesForPort(const QString& nodeId, const QString& portId);

  // The selected node's JSON form, for the clipboard; empty without a selection.
  QString copySelected() const;
  // Adds a copy of the node in text (as copySelected gives it) with a new id,
  // shifted by kPasteOffset, and selects it. False, and nothing changed, when
  // no workflow is loaded or the text is not a node.
  bool paste(const QString& text);

  bool canUndo() const;
  bool canRedo() const;
  void undo();
  void redo();

 signals:
  // canUndo or canRedo may have changed.
  void changed();

 private:
  struct Content {
    OrderedMap<WorkflowNode> nodes;
    OrderedMap<Edge> edges;
  };
  struct Step {
    Content before;
    Content after;
    // Set while typing in one field, so the next keystroke joins this step.
    QString mergeKey;
  };

  Content content() const;
  // Records a step when the graph changed since `before`.
  void record(Content before, const QString& mergeKey = QString());
  void restore(const Content& content);
  void forget();

  std::shared_ptr<WorkflowNotifier> m_editor;
  std::vector<Step> m_undo;
  std::vector<Step> m_redo;
  QString m_workflowId;
  std::optional<Content> m_moveStart;
  QMetaObject::Connection m_watch;
};

}  // namespace vantrell
