#pragma once

#include "workflow/graph/node_position.h"
#include "workflow/graph/workflow_node.h"

#include <QDialog>

#include <functional>
#include <memory>

class QLineEdit;
class QListView;
class QModelIndex;

namespace vantrell {

class NodePickerModel;
class WorkflowHistory;

// The node picker: a dialog listing the node types, filtered as the user
// types; choosing one adds a node of that type at `position` (the new card's
// top-left corner) through the history, then closes. Arrow keys move through
// the list from the search field and Enter chooses; Escape, a click outside
// or leaving for another window closes it without adding anything.
//
// A frameless top-level dialog, not a pop-up window: assistive technology
// lists no pop-up among the application's windows, so a pop-up picker could
// not be found in the accessibility tree. It behaves as a modal pop-up all
// the same: while it is open no other window of the application takes the
// pointer, and a press elsewhere only closes it.
class SpotlightMenu : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 400;
  static constexpr int kHeight = 500;
  static inline const QString kSearchHint = QStringLiteral("Search nodes (e.g., \"SQL\", \"LLM\")...");

  SpotlightMenu(const NodePosition& position, std::shared_ptr<WorkflowHistory> history, QWidget* parent = nullptr);

  // Opens a picker (without blocking) with its top-left corner at globalPos,
  // moved as little as needed to lie inside the parent's window (and on its
  // screen); it deletes itself when closed.
  static SpotlightMenu* openAt(const NodePosition& position, const QPoint& globalPos,
                               std::shared_ptr<WorkflowHistory> history, QWidget* parent);
  // Decides the new node's place once its type is chosen (given the node as
  // made at `position`); without it the node stays at `position`.
  using Placement = std::function<NodePosition(const WorkflowNode& node)>;
  void setPlacement(Placement placement) { m_placement = std::move(placement); }

  // Where a picker asked for at globalPos opens: inside the parent's window
  // and on the screen, moved as little as needed.
  static QPoint placeWithin(const QPoint& globalPos, const QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void choose(const QModelIndex& index);
  void moveCurrent(int step);

  NodePosition m_position;
  std::shared_ptr<WorkflowHistory> m_history;
  NodePickerModel* m_model;
  QLineEdit* m_search;
  QListView* m_list;
  Placement m_placement;
  bool m_chosen = false;
  bool m_wasActive = false;
};

}  // namespace vantrell
