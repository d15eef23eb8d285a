#pragma once

#include "workflow/graph/workflow_node.h"

#include <QWidget>

#include <memory>

namespace vantrell {

class ServiceContainer;
class WorkflowHistory;

// The settings form of one node card: the controls of its type, each change
// sent through the editor's history (so it can be undone).
class NodeSettingsPanel : public QWidget {
  Q_OBJECT
 public:
  // Whether the type has a form at all; a card of another type shows none.
  static bool hasSettings(const QString& type);

  NodeSettingsPanel(const WorkflowNode& node, std::shared_ptr<WorkflowHistory> history, ServiceContainer& services,
                    QWidget* parent = nullptr);

  // The node changed (an edit, undo or redo): choice lists show its data
  // again; text fields keep the text they hold.
  void showNode(const WorkflowNode& node);
};

}  // namespace vantrell
