/*
 * Draws the browser's chosen run as a read-only scene and turns clicks on cards into choices in
 * that browser. Each change in the browser runs showState, which loads the snapshot into the
 * view's own editor, syncs the scene and fits it, but only when another run or view is chosen; the
 * outcome marks are redone every time. A click does not mark the card itself: it goes to the
 * browser and comes back as a change. Panning, zooming and fitting also ask for the card forms
 * near the visible area to be built.
 */
#include "run_snapshot_view.h"

#include "canvas_scene.h"
#include "node_card_item.h"

#include "workflow/editor/run_browser.h"
#include "workflow/editor/workflow_history.h"
#include "workflow/editor/workflow_notifier.h"

#include <QMouseEvent>
#include <QWheelEvent>

namespace vantrell {

RunSnapshotView::RunSnapshotView(std::shared_ptr<RunBrowser> browser, ServiceContainer& services, QWidget* parent)
    : RunSnapshotView(std::move(browser), std::make_shared<WorkflowNotifier>(), services, parent) {}

// The base class is built before the members, so the history has to get its editor from the
// parameter. That is why the public constructor creates the editor first, and why it is moved into
// m_snapshot only after the history has taken its copy.
RunSnapshotView::RunSnapshotView(std::shared_ptr<RunBrowser> browser, std::shared_ptr<WorkflowNotifier> snapshot,
                                 ServiceContainer& services, QWidget* parent)
    : CardSurfaceView(std::make_shared<WorkflowHistory>(snapshot), services, parent),
      m_browser(std::move(browser)),
      m_snapshot(std::move(snapshot)) {
  setObjectName(QStringLiteral("runSnapshotView"));
  setAccessibleName(QStringLiteral("Recorded run"));
  // The items never see the pointer or the keys: forms stay as recorded.
  setInteractive(false);
  // The signal reports later changes only, so the call after it draws the state the browser
  // already has.
  connect(m_browser.get(), &NotifierBase::changed, this, &RunSnapshotView::showState);
  showState();
}

RunSnapshotView::~RunSnapshotView() = default;

NodeCardItem* RunSnapshotView::card(const QString& nodeId) const { return m_scene->card(nodeId); }

// Choosing another card in the same run skips the reload and the fit, so the user's pan and zoom
// survive it.
void RunSnapshotView::showState() {
  const RunBrowserState& state = m_browser->state();
  if (!state.showsSnapshot()) {
    if (!m_shownRunId.isEmpty()) {
      m_scene->clearWorkflow();
      m_snapshot->loadWorkflow(WorkflowGraph{});
      // Forgetting both the id and the view makes the same run load again when it is chosen anew.
      m_shownRunId.clear();
      m_shown = nullptr;
    }
    return;
  }
  // The id alone is not enough: a new view object under the same run id also has to be loaded.
  if (m_shownRunId != state.chosenRunId || m_shown != state.chosen.get()) {
    m_shown = state.chosen.get();
    m_shownRunId = state.chosenRunId;
    m_snapshot->loadWorkflow(*state.chosen->snapshot);
    m_scene->sync(m_snapshot->state());
    fitCards();
  }
  applyMarks();
}

void RunSnapshotView::applyMarks() {
  const RunBrowserState& state = m_browser->state();
  if (!state.showsSnapshot()) return;
  for (NodeCardItem* item : m_scene->cards()) {
    // Each look starts from defaults, so a mark or error from an earlier state does not linger on
    // the card.
    NodeCardItem::Look look;
    look.selected = item->nodeId() == state.selectedNodeId;
    switch (RunBrowser::markOf(*state.chosen, item->nodeId())) {
      case RunBrowser::Mark::succeeded: look.runMark = NodeCardItem::Look::RunMark::succeeded; break;
      case RunBrowser::Mark::failed: {
        look.runMark = NodeCardItem::Look::RunMark::failed;
        look.failed = true;
        if (const RecordedNode* node = RunBrowser::recordedNode(*state.chosen, item->nodeId()))
          look.error = node->error.value_or(QString());
        break;
      }
      case RunBrowser::Mark::notRun: look.runMark = NodeCardItem::Look::RunMark::notRun; break;
    }
    item->setLook(look);
  }
}

// Example: cards of 1920 by 920 give an area of 2000 by 1000. In a viewport of 1000 by 800 the fit
// is min(0.5, 0.8) = 0.5, below kSmallestFit, so the zoom is 0.8, 1250 by 1000 scene units are
// visible, and the view centres 625 right of and 500 below the area's top left.
void RunSnapshotView::fitCards() {
  const QRectF cards = m_scene->cardsBoundingRect();
  if (cards.isEmpty() || viewport()->width() <= 0) return;
  const QRectF area = cards.adjusted(-40, -40, 40, 40);
  const double fit = qMin(viewport()->width() / area.width(), viewport()->height() / area.height());
  // The scene rectangle reaches far beyond the cards, since QGraphicsView does not scroll past it
  // and both centring and panning need the room.
  setSceneRect(area.adjusted(-1.0e6, -1.0e6, 1.0e6, 1.0e6));
  // scale multiplies the current transform, so the old zoom has to go first.
  resetTransform();
  if (fit >= kSmallestFit) {
    // Every card in view, at most 1.0×.
    const double zoom = qMin(1.0, fit);
    scale(zoom, zoom);
    centerOn(area.center());
  } else {
    // Too many to read at once: its beginning at a readable size, the rest
    // a pan away (their forms are built as they come near).
    scale(kSmallestFit, kSmallestFit);
    const QSizeF shown = QSizeF(viewport()->size()) / kSmallestFit;
    centerOn(area.topLeft() + QPointF(shown.width() / 2, shown.height() / 2));
  }
  // Only what is in view is built at once; the scene builds the rest in
  // the background, and a pan builds what it brings near.
  m_scene->buildFormsIn(mapToScene(viewport()->rect()).boundingRect());
}

void RunSnapshotView::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  if (event->button() == Qt::LeftButton) {
    QString chosen;
    // The items come topmost first, and a hit may be on a part of a card, so the walk goes up the
    // parents until it meets the card. Overlapping cards thus give the one in front.
    for (QGraphicsItem* item : items(event->position().toPoint())) {
      for (QGraphicsItem* up = item; up; up = up->parentItem())
        if (up->type() == NodeCardItem::Type) {
          chosen = static_cast<NodeCardItem*>(up)->nodeId();
          break;
        }
      if (!chosen.isEmpty()) break;
    }
    if (!chosen.isEmpty()) {
      m_browser->selectNode(chosen);
      event->accept();
      return;
    }
  }
  // Anywhere else the surface pans, as the editing canvas does.
  m_panning = true;
  m_lastPan = event->position().toPoint();
  event->accept();
}

void RunSnapshotView::mouseMoveEvent(QMouseEvent* event) {
  if (!m_panning) return;
  const QPoint now = event->position().toPoint();
  const QPoint delta = now - m_lastPan;
  m_lastPan = now;
  panBy(delta);
  buildFormsNearView();
  event->accept();
}

void RunSnapshotView::mouseReleaseEvent(QMouseEvent* event) {
  m_panning = false;
  event->accept();
}

// Not passed to the base class, so the second press of a double click neither chooses a card nor
// starts a pan.
void RunSnapshotView::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void RunSnapshotView::wheelEvent(QWheelEvent* event) {
  const double factor = event->angleDelta().y() > 0 ? 1.1 : 1.0 / 1.1;
  const double zoom = transform().m11() * factor;
  // A step that would leave the range is refused whole, not clamped: at 1.9 a step in would give
  // 2.09, so the zoom stays at 1.9.
  if (zoom < 0.2 || zoom > 2.0) return;
  // The scene point under the pointer is read before and after scaling; the difference is the
  // shift that brings it back under the pointer.
  const QPointF anchor = mapToScene(event->position().toPoint());
  scale(factor, factor);
  const QPointF moved = mapToScene(event->position().toPoint());
  translate(moved.x() - anchor.x(), moved.y() - anchor.y());
  buildFormsNearView();
  event->accept();
}

// A new size fits the cards afresh, which replaces any pan or zoom made by hand.
void RunSnapshotView::resizeEvent(QResizeEvent* event) {
  QGraphicsView::resizeEvent(event);
  if (m_browser->state().showsSnapshot()) fitCards();
}

}  // namespace vantrell
