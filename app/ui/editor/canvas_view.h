#pragma once

#include "card_surface_view.h"
#include "spotlight_menu.h"

#include "workflow/editor/workflow_state.h"

#include <QPointer>

#include <memory>

namespace vantrell {

class NodeCardItem;
class WorkflowNotifier;

// The pannable, zoomable view of the drawing surface. Turns every
// gesture into an editor operation: graph edits through the history (so they
// can be undone), selection, hovering and the start and moves of a drawn
// edge through the editor directly. Drag deltas are measured in canvas
// units, so a dragged card or a drawn edge stays under the pointer at any
// zoom. The view transform (pan and zoom) is its only state.
class CanvasView : public CardSurfaceView {
  Q_OBJECT
 public:
  // Cards move this far per arrow key press.
  static constexpr double kNudge = 10.0;
  // Panning is not bounded in practice: this many canvas units each way.
  static constexpr double kPanReach = 1.0e7;

  CanvasView(std::shared_ptr<WorkflowNotifier> editor, std::shared_ptr<WorkflowHistory> history,
             ServiceContainer& services, QWidget* parent = nullptr);
  ~CanvasView() override;

  // Brings the items to the state (and drops a gesture whose node is gone).
  void sync(const WorkflowState& state);
  // No workflow shown: every item goes.
  void clearWorkflow();

  // --- the view transform
  double zoom() const { return m_zoom; }
  // The canvas point at the top left of the viewport.
  QPointF origin() const;
  void setView(double zoom, const QPointF& origin);
  // Unpanned at 1.0×: the surface's top left at the viewport's top left.
  void resetView() { setView(1.0, QPointF(0, 0)); }
  // Zooms by the factor (clamped to 0.2×–2.0×) keeping the canvas point
  // under the viewport point where it is.
  void zoomBy(double factor, const QPointF& viewportAnchor);
  // Every card in view, centred, at most 1.0×.
  void fitToView();
  QPointF toScene(const QPointF& viewportPos) const;
  QPointF toViewport(const QPointF& scenePos) const;

  // Opens the node picker; `position` becomes the new card's top-left corner.
  // The picker, or null when no workflow is shown.
  SpotlightMenu* openPicker(const NodePosition& position, const QPoint& globalPos);

 signals:
  // The node picker was opened (after SpotlightMenu::openAt).
  void pickerOpened(const NodePosition& position, const QPoint& globalPos, SpotlightMenu* menu);

 protected:
  bool event(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // What lies under a viewport point, topmost first; edges are never hit.
  struct Hit {
    enum class Kind { none, card, close, port, form } kind = Kind::none;
    QString nodeId;
    QString portId;
    bool isInput = false;
  };
  Hit hitAt(const QPointF& viewportPos) const;

  enum class Gesture { none, tap, pan, cardPress, cardDrag, portPress, portDrag, close, forward, ignored };
  struct GestureState {
    Gesture kind = Gesture::none;
    Qt::MouseButton button = Qt::NoButton;
    QPointF pressViewport;
    QPointF pressScene;
    QPointF lastViewport;
    QPointF lastScene;
    QString nodeId;
    QString portId;
    NodePosition startPosition;
  };

  bool isLoaded() const;
  // A settings form field has the keyboard: keys are its own.
  bool formHasFocus() const;
  bool handleShortcut(QKeyEvent* event, bool dryRun);
  void selectNeighbour(bool next);
  void nudgeSelected(double dx, double dy);
  void cancelDraft();
  // Whatever the pointer was doing ends: the node picker has it now.
  void endGestureForPicker();
  void openPickerAtCentre();
  void copySelected();
  void paste();
  // Hovered port, close button and cursor for the pointer at this point.
  void updateHover(const QPointF& viewportPos);
  void clearHover();
  void setHoveredPort(const std::optional<PortReference>& port);
  void applyTransform();

  std::shared_ptr<WorkflowNotifier> m_editor;
  GestureState m_gesture;
  QPointer<NodeCardItem> m_closeHovered;
  double m_zoom = 1.0;
  bool m_shownOnce = false;
};

}  // namespace vantrell
