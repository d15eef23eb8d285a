#pragma once

#include "workflow/graph/node_position.h"

#include <QDialog>

#include <memory>

namespace vantrell {

class WorkflowHistory;

// The node picker: a modal dialog listing the node types, filtered as the
// user types; choosing one adds a node of that type at `position` (the new
// card's top-left corner) through the history, then closes.
class SpotlightMenu : public QDialog {
  Q_OBJECT
 public:
  SpotlightMenu(const NodePosition& position, std::shared_ptr<WorkflowHistory> history, QWidget* parent = nullptr);

  // Opens a picker window-modally (without blocking) with its top-left corner
  // at globalPos (kept on the screen); it deletes itself when closed.
  static SpotlightMenu* openAt(const NodePosition& position, const QPoint& globalPos,
                               std::shared_ptr<WorkflowHistory> history, QWidget* parent);

 private:
  NodePosition m_position;
  std::shared_ptr<WorkflowHistory> m_history;
};

}  // namespace vantrell
