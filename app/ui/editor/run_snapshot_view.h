#pragma once

#include "card_surface_view.h"

#include <memory>

namespace vantrell {

class NodeCardItem;
class RunBrowser;
class WorkflowNotifier;
struct RunView;

// A recorded run's snapshot, drawn as the canvas draws a workflow but read
// only: the scene mirrors an editor of its own that holds the snapshot, so
// nothing shown here can reach the window's editor. Each card carries the
// node's outcome in that run; a click on a card chooses it in the browser,
// and nothing else reaches the items.
class RunSnapshotView : public CardSurfaceView {
  Q_OBJECT
 public:
  // A run opens with every card in view when that takes at least this zoom
  // (at most 1.0×), else at this zoom with its beginning in view: fitting a
  // large workflow would draw many cards too small to read, and slowly.
  static constexpr double kSmallestFit = 0.8;

  RunSnapshotView(std::shared_ptr<RunBrowser> browser, ServiceContainer& services, QWidget* parent = nullptr);
  ~RunSnapshotView() override;

  NodeCardItem* card(const QString& nodeId) const;
  // Shows the browser's chosen run (if any) and its selected card.
  void showState();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The snapshot's own editor, whose history the scene draws.
  RunSnapshotView(std::shared_ptr<RunBrowser> browser, std::shared_ptr<WorkflowNotifier> snapshot,
                  ServiceContainer& services, QWidget* parent);

  void fitCards();
  void applyMarks();

  std::shared_ptr<RunBrowser> m_browser;
  std::shared_ptr<WorkflowNotifier> m_snapshot;
  const RunView* m_shown = nullptr;  // the view last drawn (kept alive by the browser's state)
  QString m_shownRunId;
  bool m_panning = false;
  QPoint m_lastPan;
};

}  // namespace vantrell
