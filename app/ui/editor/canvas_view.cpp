/*
 * Turns pointer, wheel and key input on a QGraphicsView into changes of the workflow and of the
 * visible area. One press-to-release cycle is a small state machine in m_gesture: the press asks
 * hitAt what lies under the pointer and picks a kind, moves advance it once the slop is passed,
 * and the release commits it. beginMove on entering cardDrag has to be paired with endMove, also
 * when the node vanishes, the workflow is cleared or the picker opens. Zooming, fitting and
 * resetting all end in setView, while keys pass through handleShortcut, which is first asked and
 * then told to act.
 */
#include "canvas_view.h"

#include "canvas_geometry.h"
#include "canvas_scene.h"
#include "edge_item.h"
#include "node_card_item.h"
#include "port_dot_item.h"
#include "spotlight_menu.h"

#include "workflow/editor/node_placement.h"
#include "workflow/editor/workflow_history.h"
#include "workflow/editor/workflow_notifier.h"

#include <QClipboard>
#include <QGraphicsProxyWidget>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPixmapCache>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace vantrell {

namespace {

// A press becomes a drag once the pointer has moved this many pixels.
constexpr double kDragSlop = 3.0;
// Wheel notches: 120 units of angle delta zoom by about 1.2.
constexpr double kWheelZoomBase = 1.0015;
// Viewport pixels per key press, not canvas units: at 2.0× one press moves over 20 units of
// canvas, at 0.5× over 80.
constexpr double kKeyPanStep = 40.0;
constexpr double kFitMargin = 40.0;

// Straight-line distance, with the limit itself counting as a drag: an offset of (3, 0) is one,
// (2, 2) at about 2.83 is not. Callers pass viewport points, so the slop feels the same at any
// zoom.
bool beyondSlop(const QPointF& a, const QPointF& b) {
  const QPointF d = a - b;
  return std::hypot(d.x(), d.y()) >= kDragSlop;
}

}  // namespace

CanvasView::CanvasView(std::shared_ptr<WorkflowNotifier> editor, std::shared_ptr<WorkflowHistory> history,
                       ServiceContainer& services, QWidget* parent)
    : CardSurfaceView(std::move(history), services, parent), m_editor(std::move(editor)) {
  setObjectName(QStringLiteral("workflowCanvasView"));
  setAccessibleName(QStringLiteral("Workflow canvas"));
  // The view's own rect is far larger than the surface: panning never stops.
  setSceneRect(-kPanReach, -kPanReach, 2 * kPanReach, 2 * kPanReach);
  // Resizing leaves the scroll bars alone, so the canvas point at the top left stays put instead
  // of the centre.
  setResizeAnchor(QGraphicsView::NoAnchor);
  setDragMode(QGraphicsView::NoDrag);
  setOptimizationFlag(QGraphicsView::DontAdjustForAntialiasing);  // every item's bounds include its pen
  setViewportUpdateMode(QGraphicsView::SmartViewportUpdate);
  // Without tracking, moves arrive only while a button is down and nothing would light up under a
  // hovering pointer.
  viewport()->setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_AcceptTouchEvents, false);
  // Cards keep pixmaps of themselves at the current zoom; a screenful of
  // cards at 2.0× needs more than Qt's default 10 MB.
  if (QPixmapCache::cacheLimit() < 64 * 1024) QPixmapCache::setCacheLimit(64 * 1024);
  // Gives a defined transform before the first show; showEvent repeats it once the scroll bars can
  // hold the values.
  resetView();
}

CanvasView::~CanvasView() = default;

bool CanvasView::isLoaded() const { return m_editor->state().isLoaded(); }

bool CanvasView::formHasFocus() const {
  // The scene can name a focus item while it does not have the keyboard itself, so both are
  // checked. Otherwise canvas keys would stay switched off for a field that receives nothing.
  const QGraphicsItem* item = m_scene->focusItem();
  return item && item->isWidget() && m_scene->hasFocus();
}

// ---------------------------------------------------------------- state

void CanvasView::sync(const WorkflowState& state) {
  // Comes first: the forms built below and the hit tests of later events need the cards to match
  // the new state.
  m_scene->sync(state);
  // Cards and lines are drawn, not widgets: a screen reader hears what the
  // canvas holds from its description.
  const qsizetype nodes = state.graph.nodes.size(), edges = state.graph.edges.size();
  setAccessibleDescription(QStringLiteral("%1 %2, %3 %4")
                               .arg(nodes)
                               .arg(nodes == 1 ? QStringLiteral("node") : QStringLiteral("nodes"))
                               .arg(edges)
                               .arg(edges == 1 ? QStringLiteral("connection") : QStringLiteral("connections")));
  // Pointer and keys may reach a card's form before the next paint.
  buildFormsNearView();
  // A card dragged or pressed while its node went away: the rest of the
  // gesture does nothing.
  const bool onNode = m_gesture.kind == Gesture::cardPress || m_gesture.kind == Gesture::cardDrag ||
                      m_gesture.kind == Gesture::portPress || m_gesture.kind == Gesture::close;
  if (onNode && !state.graph.nodes.contains(m_gesture.nodeId)) {
    if (m_gesture.kind == Gesture::cardDrag) m_history->endMove();
    // Set to ignored and not none because the button is still down. With none, the remaining moves
    // would count as hovering and a second button could start a new gesture; ignored swallows both
    // until the release of m_gesture.button resets it.
    m_gesture.kind = Gesture::ignored;
  }
}

void CanvasView::clearWorkflow() {
  // The open move is closed while its node's card still exists; the scene drops its items last.
  if (m_gesture.kind == Gesture::cardDrag) m_history->endMove();
  if (m_gesture.kind != Gesture::none) m_gesture.kind = Gesture::ignored;
  m_closeHovered = nullptr;
  m_scene->clearWorkflow();
}

// ---------------------------------------------------------------- transform

QPointF CanvasView::origin() const { return toScene(QPointF(0, 0)); }

// Maps through the full transform in floating point. QGraphicsView::mapToScene takes whole pixels,
// which would lose the fractions that drag deltas and zoom anchors are computed from.
QPointF CanvasView::toScene(const QPointF& viewportPos) const {
  return viewportTransform().inverted().map(viewportPos);
}

QPointF CanvasView::toViewport(const QPointF& scenePos) const { return viewportTransform().map(scenePos); }

void CanvasView::applyTransform() { setTransform(QTransform::fromScale(m_zoom, m_zoom)); }

void CanvasView::setView(double zoom, const QPointF& origin) {
  m_zoom = std::clamp(zoom, canvas::kMinZoom, canvas::kMaxZoom);
  // The scale goes in before the scroll values, because setTransform recomputes the scroll ranges
  // and may shift the position to hold its own anchor. Scroll values are in scaled pixels: origin
  // (100, 50) at 2.0× becomes 200 and 100. Rounding puts the origin on a whole pixel, so origin()
  // can differ slightly from what was passed in.
  applyTransform();
  horizontalScrollBar()->setValue(qRound(origin.x() * m_zoom));
  verticalScrollBar()->setValue(qRound(origin.y() * m_zoom));
  buildFormsNearView();
}

void CanvasView::zoomBy(double factor, const QPointF& viewportAnchor) {
  // Written as a negation so that NaN is turned away along with zero and negative factors, such as
  // a pinch value of -1 or below would give.
  if (!(factor > 0.0)) return;
  // Read under the old zoom, before setView changes it. Example: origin (0, 0), zoom 1.0, anchor
  // pixel (200, 100), factor 2 gives canvas point (200, 100) and new origin (200, 100) - (100, 50)
  // = (100, 50); that point then shows at (200 - 100) * 2 = 200 across, where it was.
  const QPointF anchor = toScene(viewportAnchor);
  const double zoom = std::clamp(m_zoom * factor, canvas::kMinZoom, canvas::kMaxZoom);
  // At a zoom limit nothing happens at all, not even the sub-pixel shift that rounding in setView
  // could cause.
  if (zoom == m_zoom) return;
  // The anchor's canvas point stays under the anchor.
  setView(zoom, anchor - viewportAnchor / zoom);
}

void CanvasView::fitToView() {
  const QRectF bounds = m_scene->cardsBoundingRect();
  if (bounds.isEmpty()) return;
  const QSizeF room(std::max(1.0, viewport()->width() - 2 * kFitMargin),
                    std::max(1.0, viewport()->height() - 2 * kFitMargin));
  // The tighter direction decides. A 1080 × 680 viewport leaves room for 1000 × 600; cards
  // spanning 2000 × 600 give ratios 0.5 and 1.0, so the zoom is 0.5. The lower clamp wins over
  // fitting: cards spread wider than kMinZoom can show are centred but run past the edges.
  const double zoom = std::clamp(std::min({room.width() / bounds.width(), room.height() / bounds.height(), 1.0}),
                                 canvas::kMinZoom, canvas::kMaxZoom);
  // Half the viewport in canvas units at the new zoom; subtracting it from the centre of the cards
  // gives the top-left origin that setView wants.
  const QPointF half(viewport()->width() / 2.0 / zoom, viewport()->height() / 2.0 / zoom);
  setView(zoom, bounds.center() - half);
}

void CanvasView::showEvent(QShowEvent* event) {
  QGraphicsView::showEvent(event);
  if (!m_shownOnce) {
    m_shownOnce = true;
    resetView();  // the scroll bars have their real ranges only now
  }
}

// ---------------------------------------------------------------- hit testing

CanvasView::Hit CanvasView::hitAt(const QPointF& viewportPos) const {
  const QList<QGraphicsItem*> found =
      m_scene->items(toScene(viewportPos), Qt::IntersectsItemShape, Qt::DescendingOrder, viewportTransform());
  for (QGraphicsItem* item : found) {
    if (item->type() == EdgeItem::Type) continue;
    // Tested before anything about cards, so a dot that lies over its card's body or close button
    // is hit as a port.
    if (item->type() == PortDotItem::Type) {
      auto* dot = static_cast<PortDotItem*>(item);
      return {Hit::Kind::port, dot->nodeId(), dot->port().id, dot->isInput()};
    }
    // Children report their own hits, so the card is found from the top of the parent chain; items
    // that belong to no card are passed over.
    auto* card = qgraphicsitem_cast<NodeCardItem*>(item->topLevelItem());
    if (!card) continue;
    // A settings form, or a pop-up of one of its fields.
    for (QGraphicsItem* p = item; p && p != card; p = p->parentItem())
      if (p->isWidget()) return {Hit::Kind::form, card->nodeId(), QString(), false};
    // Some other child of the card that is neither port nor form. The search goes on to what lies
    // beneath it, normally the card itself, so such children do not block a press.
    if (item != card) continue;
    if (card->closeButtonRect().contains(card->mapFromScene(toScene(viewportPos))))
      return {Hit::Kind::close, card->nodeId(), QString(), false};
    return {Hit::Kind::card, card->nodeId(), QString(), false};
  }
  return {};
}

// ---------------------------------------------------------------- hover

void CanvasView::setHoveredPort(const std::optional<PortReference>& port) {
  const std::optional<PortReference>& current = m_editor->state().hoveredPort;
  // Runs on every pointer move, so the editor is told only when the port under the pointer really
  // changes.
  if (port == current) return;
  if (port)
    m_editor->setHoveredPort(port->nodeId, port->portId);
  else
    m_editor->clearHoveredPort();
}

void CanvasView::updateHover(const QPointF& viewportPos) {
  const Hit hit = hitAt(viewportPos);
  std::optional<PortReference> port;
  if (hit.kind == Hit::Kind::port) port = PortReference{hit.nodeId, hit.portId};
  setHoveredPort(port);

  NodeCardItem* closeCard = hit.kind == Hit::Kind::close ? m_scene->card(hit.nodeId) : nullptr;
  // Only the card that loses the highlight is switched off. m_closeHovered is a QPointer and turns
  // null if that card was deleted in the meantime.
  if (m_closeHovered && m_closeHovered != closeCard) m_closeHovered->setCloseHovered(false);
  m_closeHovered = closeCard;
  if (closeCard) closeCard->setCloseHovered(true);

  Qt::CursorShape cursor = Qt::ArrowCursor;
  // A running gesture outranks what is under the pointer, so a dragged card keeps its cursor while
  // it passes over ports and close buttons. Over a form the cursor is left as it is, since the
  // fields set their own.
  if (m_gesture.kind == Gesture::pan)
    cursor = Qt::ClosedHandCursor;
  else if (m_gesture.kind == Gesture::cardDrag)
    cursor = Qt::SizeAllCursor;
  else if (hit.kind == Hit::Kind::port || m_gesture.kind == Gesture::portDrag)
    cursor = Qt::CrossCursor;
  else if (hit.kind == Hit::Kind::close)
    cursor = Qt::PointingHandCursor;
  if (hit.kind != Hit::Kind::form && viewport()->cursor().shape() != cursor) viewport()->setCursor(cursor);
}

void CanvasView::clearHover() {
  if (m_closeHovered) m_closeHovered->setCloseHovered(false);
  m_closeHovered = nullptr;
  if (isLoaded()) setHoveredPort(std::nullopt);
}

// ---------------------------------------------------------------- pointer

void CanvasView::mousePressEvent(QMouseEvent* event) {
  if (!isLoaded()) return;
  // One gesture at a time: m_gesture and its button stay untouched, so only the release of the
  // first button ends it. A form that owns the gesture still sees the extra press.
  if (m_gesture.kind != Gesture::none) {  // another button during a gesture
    if (m_gesture.kind == Gesture::forward) QGraphicsView::mousePressEvent(event);
    event->accept();
    return;
  }
  const QPointF pos = event->position();
  const Hit hit = hitAt(pos);
  // Starts from a blank state so that nothing of the last gesture leaks in. The button is kept
  // because mouseReleaseEvent compares against it; both pairs of points start equal, so the first
  // delta covers the whole way from the press.
  m_gesture = GestureState{};
  m_gesture.button = event->button();
  m_gesture.pressViewport = m_gesture.lastViewport = pos;
  m_gesture.pressScene = m_gesture.lastScene = toScene(pos);
  m_gesture.nodeId = hit.nodeId;
  m_gesture.portId = hit.portId;
  event->accept();

  // Left button only: a right press on a form opens the picker and a middle press pans, as
  // elsewhere on the canvas. The node is selected here because the base class passes the press on
  // to the form without touching the selection.
  if (hit.kind == Hit::Kind::form && event->button() == Qt::LeftButton) {
    m_editor->selectNode(hit.nodeId);
    m_gesture.kind = Gesture::forward;
    QGraphicsView::mousePressEvent(event);
    return;
  }
  // Anywhere else the canvas takes the keyboard back from a form field.
  m_scene->setFocusItem(nullptr);
  setFocus(Qt::MouseFocusReason);

  switch (event->button()) {
    case Qt::RightButton:
      // Holds until the right button is released when a port was pressed; openPicker resets it to
      // none straight away.
      m_gesture.kind = Gesture::ignored;
      if (hit.kind == Hit::Kind::port) {
        m_history->removeEdgesForPort(hit.nodeId, hit.portId);
      } else {
        // The canvas point under the pointer, so that the card lands where
        // the user pressed at any pan and zoom.
        const QPointF at = toScene(pos);
        openPicker(NodePosition{at.x(), at.y()}, event->globalPosition().toPoint());
      }
      return;
    case Qt::MiddleButton:
      m_gesture.kind = Gesture::pan;
      viewport()->setCursor(Qt::ClosedHandCursor);
      return;
    case Qt::LeftButton:
      break;
    default:
      m_gesture.kind = Gesture::ignored;
      return;
  }
  switch (hit.kind) {
    case Hit::Kind::port:
      m_gesture.kind = Gesture::portPress;
      break;
    case Hit::Kind::close:
      m_gesture.kind = Gesture::close;
      break;
    case Hit::Kind::card:
      // Selecting happens on the press, so a click without a drag has nothing left to do on
      // release.
      m_editor->selectNode(hit.nodeId);
      if (const WorkflowNode* node = m_editor->state().graph.nodes.find(hit.nodeId)) {
        m_gesture.startPosition = node->position;
        m_gesture.kind = Gesture::cardPress;
      } else {
        m_gesture.kind = Gesture::ignored;
      }
      break;
    default:
      m_gesture.kind = Gesture::tap;
      break;
  }
}

void CanvasView::mouseMoveEvent(QMouseEvent* event) {
  const QPointF pos = event->position();
  if (!isLoaded()) return;
  const QPointF scenePos = toScene(pos);
  switch (m_gesture.kind) {
    case Gesture::none:
      updateHover(pos);
      QGraphicsView::mouseMoveEvent(event);  // hover of the settings forms
      return;
    case Gesture::forward:
      QGraphicsView::mouseMoveEvent(event);
      return;
    case Gesture::ignored:
      return;
    case Gesture::close:
      updateHover(pos);
      return;
    case Gesture::tap:
      if (!beyondSlop(pos, m_gesture.pressViewport)) return;
      // lastViewport is still the press point, so falling through pans by the pixels used up by
      // the slop too and the canvas does not lag behind the pointer.
      m_gesture.kind = Gesture::pan;
      [[fallthrough]];
    case Gesture::pan:
      panBy(pos - m_gesture.lastViewport);
      m_gesture.lastViewport = pos;
      viewport()->setCursor(Qt::ClosedHandCursor);
      return;
    case Gesture::cardPress:
      if (!beyondSlop(pos, m_gesture.pressViewport)) return;
      // The move is opened only when the drag is certain, so a plain click never starts one. It
      // has to precede the first moveNode, which follows by falling through.
      m_history->beginMove(m_gesture.nodeId);
      m_gesture.kind = Gesture::cardDrag;
      viewport()->setCursor(Qt::SizeAllCursor);
      [[fallthrough]];
    case Gesture::cardDrag: {
      // Measured from the press and added to the start position, not from the last move, so
      // rounding cannot add up. At 2.0×, 30 pixels to the right are 15 canvas units: a card that
      // started at x = 100 goes to 115, however many events it took.
      const QPointF delta = scenePos - m_gesture.pressScene;
      m_history->moveNode(m_gesture.nodeId,
                          NodePosition{m_gesture.startPosition.x + delta.x(), m_gesture.startPosition.y + delta.y()});
      return;
    }
    case Gesture::portPress: {
      if (!beyondSlop(pos, m_gesture.pressViewport)) return;
      // The press stored only ids, and the graph may have changed since, so the node is looked up
      // again before its port's position is used.
      const WorkflowNode* node = m_editor->state().graph.nodes.find(m_gesture.nodeId);
      if (!node) {
        m_gesture.kind = Gesture::ignored;
        return;
      }
      bool isInput = false;
      for (const Port& p : node->inputs) isInput = isInput || p.id == m_gesture.portId;
      // The line starts at the port's own anchor, not at the pixel pressed somewhere on the dot.
      const QPointF anchor = canvas::portAnchor(*node, m_gesture.portId, isInput);
      m_editor->startDraftEdge(m_gesture.nodeId, m_gesture.portId, NodePosition{anchor.x(), anchor.y()});
      m_gesture.kind = Gesture::portDrag;
      m_gesture.lastScene = m_gesture.pressScene;
      [[fallthrough]];
    }
    case Gesture::portDrag: {
      // Unlike a card drag, this sends steps: each delta counts from the previous move, so
      // lastScene must advance with every event or the same distance would be added twice.
      const QPointF delta = scenePos - m_gesture.lastScene;
      m_gesture.lastScene = scenePos;
      m_editor->updateDraftEdge(delta.x(), delta.y());
      updateHover(pos);  // the pointer enters and leaves port dots while drawing
      return;
    }
  }
}

void CanvasView::mouseReleaseEvent(QMouseEvent* event) {
  // Releases of other buttons leave the gesture running; a form that owns it still gets them,
  // matching the presses forwarded to it.
  if (event->button() != m_gesture.button || m_gesture.kind == Gesture::none) {
    if (m_gesture.kind == Gesture::forward) QGraphicsView::mouseReleaseEvent(event);
    return;
  }
  const QPointF pos = event->position();
  // The copy drives the rest and m_gesture is cleared first. Should removeNode lead back into
  // sync, it then finds no gesture on the missing node and does not leave ignored behind with no
  // release to come.
  const GestureState gesture = m_gesture;
  m_gesture = GestureState{};
  if (!isLoaded()) return;
  switch (gesture.kind) {
    case Gesture::forward:
      QGraphicsView::mouseReleaseEvent(event);
      break;
    case Gesture::tap:
      m_editor->clearSelection();
      break;
    case Gesture::cardDrag:
      m_history->endMove();
      break;
    case Gesture::portDrag:
      m_history->finishDraftEdge();
      break;
    case Gesture::close: {
      // Works like a push button: letting go anywhere but on the same card's close button changes
      // nothing.
      const Hit hit = hitAt(pos);
      if (hit.kind == Hit::Kind::close && hit.nodeId == gesture.nodeId) m_history->removeNode(gesture.nodeId);
      break;
    }
    default:
      break;
  }
  // The cursor of the gesture is replaced and whatever now lies under the pointer is highlighted
  // without waiting for a move.
  updateHover(pos);
}

void CanvasView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!isLoaded()) return;
  // Qt sends this event in place of the second press. The button is recorded so that the release
  // that follows matches and is forwarded to the form as well.
  if (m_gesture.kind == Gesture::none && hitAt(event->position()).kind == Hit::Kind::form) {
    m_gesture = GestureState{};
    m_gesture.kind = Gesture::forward;
    m_gesture.button = event->button();
    QGraphicsView::mouseDoubleClickEvent(event);
    return;
  }
  mousePressEvent(event);  // a second click is a press like the first
}

void CanvasView::wheelEvent(QWheelEvent* event) {
  event->accept();
  if (!isLoaded()) return;
  const bool zoomKey = event->modifiers() & Qt::ControlModifier;
  // Two fingers on a trackpad scroll in pixels: that pans. A mouse wheel zooms.
  if (!zoomKey && !event->pixelDelta().isNull()) {
    panBy(event->pixelDelta());
    return;
  }
  if (!zoomKey && (event->modifiers() & Qt::ShiftModifier)) {
    // With Shift held, some platforms report the wheel on the x axis and others on y, so whichever
    // is set is used. One notch of 120 pans 60 pixels.
    const QPoint d = event->angleDelta();
    panBy(QPointF(d.x() != 0 ? d.x() : d.y(), 0) / 2.0);
    return;
  }
  // Angle units, not whole notches, so finer wheels zoom in finer steps. As an exponent, +120
  // gives about 1.197 and -120 its inverse, about 0.835, so a step in and a step out cancel unless
  // a limit was reached.
  const double notches = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
  if (notches != 0) zoomBy(std::pow(kWheelZoomBase, notches), event->position());
}

bool CanvasView::viewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::Paint:
      // Every way the visible area changes ends in a paint.
      buildFormsNearView();
      break;
    case QEvent::NativeGesture: {
      auto* gesture = static_cast<QNativeGestureEvent*>(event);
      if (!isLoaded()) return true;
      if (gesture->gestureType() == Qt::ZoomNativeGesture) {
        // The value is the change since the last pinch event: 0.05 means a factor of 1.05 about
        // the fingers' position.
        zoomBy(1.0 + gesture->value(), gesture->position());
        return true;
      }
      if (gesture->gestureType() == Qt::PanNativeGesture) {
        panBy(gesture->delta());
        return true;
      }
      break;
    }
    case QEvent::Leave:
      // While a gesture runs, the highlight and hovered port stay until its own moves or its end
      // update them.
      if (m_gesture.kind == Gesture::none) clearHover();
      break;
    default:
      break;
  }
  return QGraphicsView::viewportEvent(event);
}

void CanvasView::contextMenuEvent(QContextMenuEvent* event) {
  // The right press opened the picker (or cleared a port): no other menu.
  event->accept();
}

// ---------------------------------------------------------------- picker

SpotlightMenu* CanvasView::openPicker(const NodePosition& position, const QPoint& globalPos) {
  if (!isLoaded()) return nullptr;
  SpotlightMenu* menu = SpotlightMenu::openAt(position, globalPos, m_history, this);
  // The picker takes the pointer from here on: the release of the button
  // that opened it goes to the picker, not to this view. The gesture ends
  // now, or the next press would count as a second button of it and be lost.
  endGestureForPicker();
  // Runs again on closing, to drop any gesture or hover that came up while the dialog was open.
  connect(menu, &QDialog::finished, this, &CanvasView::endGestureForPicker);
  emit pickerOpened(position, globalPos, menu);
  return menu;
}

void CanvasView::endGestureForPicker() {
  if (m_gesture.kind == Gesture::cardDrag) m_history->endMove();
  if (m_gesture.kind == Gesture::portDrag || m_gesture.kind == Gesture::portPress) m_editor->cancelDraftEdge();
  m_gesture = GestureState{};
  clearHover();
}

void CanvasView::openPickerAtCentre() {
  const QPointF centre(viewport()->width() / 2.0, viewport()->height() / 2.0);
  const QPointF at = toScene(centre);
  // The dialog (400 × 500) centred over the view; the card at the canvas
  // point in the middle of what is shown.
  const QPoint global = viewport()->mapToGlobal(centre.toPoint()) - QPoint(200, 250);
  SpotlightMenu* menu = openPicker(NodePosition{at.x(), at.y()}, global);
  if (!menu) return;
  // No point was pressed: the card goes to the centre if there is room, else
  // to the free spot nearest to it, never on top of another card.
  QPointer<CanvasScene> scene(m_scene);
  // Asked for later by the menu, which may outlive the scene, hence the guarded pointer and the
  // fall-back to the plain position. The card rectangles are read when the function is called, not
  // now.
  menu->setPlacement([scene](const WorkflowNode& node) {
    if (!scene) return node.position;
    return NodePlacement::freeSpotNear(scene->cardRects(), QSizeF(canvas::kCardWidth, scene->heightOf(node)),
                                       node.position);
  });
}

// ---------------------------------------------------------------- keyboard

bool CanvasView::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Accepting the override makes Qt deliver the key as an ordinary KeyPress instead of
    // triggering a window shortcut. The dry run keeps the action from happening twice, here and in
    // keyPressEvent.
    if (!formHasFocus() && isLoaded() && handleShortcut(key, true)) {
      event->accept();
      return true;
    }
  }
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    // Caught here because QWidget::event uses Tab to move the focus before keyPressEvent would see
    // it. Shift+Tab may arrive as Backtab or as Tab with Shift, and both step backwards.
    if (tab && !formHasFocus() && isLoaded() && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
      selectNeighbour(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
      return true;
    }
  }
  return QGraphicsView::event(event);
}

void CanvasView::keyPressEvent(QKeyEvent* event) {
  if (formHasFocus() || !isLoaded() || !handleShortcut(event, false)) {
    QGraphicsView::keyPressEvent(event);
    return;
  }
  event->accept();
}

// Does what the key asks and says whether it was a canvas key; with dryRun
// only says.
bool CanvasView::handleShortcut(QKeyEvent* event, bool dryRun) {
  // Arrow keys and digits may carry the keypad flag, which would make the exact comparisons below
  // fail.
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  const int key = event->key();
  const auto run = [dryRun](auto&& action) {
    if (!dryRun) action();
    return true;
  };
  if (event->matches(QKeySequence::Undo)) return run([this] { m_history->undo(); });
  if (event->matches(QKeySequence::Redo) || (key == Qt::Key_Z && mods == (Qt::ControlModifier | Qt::ShiftModifier)))
    return run([this] { m_history->redo(); });
  if (event->matches(QKeySequence::Copy)) return run([this] { copySelected(); });
  if (event->matches(QKeySequence::Paste)) return run([this] { paste(); });
  if ((key == Qt::Key_K && mods == Qt::ControlModifier) || (key == Qt::Key_Space && mods == Qt::NoModifier))
    return run([this] { openPickerAtCentre(); });
  // Comes after the combinations above, so any other use of Ctrl, Alt or Meta is left to the base
  // class and the window.
  if (mods != Qt::NoModifier && mods != Qt::ShiftModifier) return false;
  switch (key) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
      return run([this] {
        if (const auto& id = m_editor->state().selectedNodeId) m_history->removeNode(*id);
      });
    case Qt::Key_Escape:
      return run([this] { cancelDraft(); });
    case Qt::Key_F:
      // Shift+F is no canvas key: the left side is false, so the action is neither run nor
      // claimed.
      return mods == Qt::NoModifier && run([this] { fitToView(); });
    case Qt::Key_Left:
      return run([this] { nudgeSelected(-1, 0); });
    case Qt::Key_Right:
      return run([this] { nudgeSelected(1, 0); });
    case Qt::Key_Up:
      return run([this] { nudgeSelected(0, -1); });
    case Qt::Key_Down:
      return run([this] { nudgeSelected(0, 1); });
    default:
      return false;
  }
}

void CanvasView::selectNeighbour(bool next) {
  const WorkflowState& state = m_editor->state();
  const QList<QString> ids = state.graph.nodes.keys();
  if (ids.isEmpty()) return;
  qsizetype at = state.selectedNodeId ? ids.indexOf(*state.selectedNodeId) : -1;
  if (at < 0) at = next ? ids.size() - 1 : 0;  // the first step lands on the first (or last) node
  // Wraps round without a negative operand. With three nodes, next from 2 is (2 + 1) % 3 = 0 and
  // previous from 0 is (0 + 2) % 3 = 2. With no selection, next starts from 2 and lands on 0,
  // previous starts from 0 and lands on 2.
  const qsizetype to = (at + (next ? 1 : ids.size() - 1)) % ids.size();
  m_editor->selectNode(ids[to]);
  if (NodeCardItem* card = m_scene->card(ids[to])) ensureVisible(card->mapRectToScene(card->cardRect()), 40, 40);
}

void CanvasView::nudgeSelected(double dx, double dy) {
  const WorkflowState& state = m_editor->state();
  const WorkflowNode* node = state.selectedNodeId ? state.graph.nodes.find(*state.selectedNodeId) : nullptr;
  if (!node) {
    // Negated because panBy moves the content: the right arrow shifts it 40 pixels left and shows
    // what lies to the right.
    panBy(QPointF(-dx * kKeyPanStep, -dy * kKeyPanStep));  // nothing selected: the arrows pan
    return;
  }
  // node points into the editor's graph, which the history calls may change, so id and target are
  // copied out beforehand. Each key press is a complete move with its own begin and end.
  const QString id = node->id;
  const NodePosition to{node->position.x + dx * kNudge, node->position.y + dy * kNudge};
  m_history->beginMove(id);
  m_history->moveNode(id, to);
  m_history->endMove();
}

void CanvasView::cancelDraft() {
  // The button may still be down. Ignored keeps later moves from updating the cancelled edge and
  // the release from finishing it; a card drag is not affected.
  if (m_gesture.kind == Gesture::portDrag || m_gesture.kind == Gesture::portPress) m_gesture.kind = Gesture::ignored;
  m_editor->cancelDraftEdge();
}

void CanvasView::copySelected() {
  const QString text = m_history->copySelected();
  // With nothing to copy, the clipboard keeps what the user had there.
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void CanvasView::paste() { m_history->paste(QGuiApplication::clipboard()->text()); }

}  // namespace vantrell
