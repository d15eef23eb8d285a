/*
 * Sets up a frameless graphics view over a scene it creates itself. Subclasses move the content
 * with panBy, then call buildFormsNearView so that the scene builds the forms in an area twice as
 * wide and twice as high as what is shown.
 */
#include "card_surface_view.h"

#include "canvas_geometry.h"
#include "canvas_scene.h"

#include "workflow/editor/workflow_history.h"

#include <QScrollBar>

namespace vantrell {

// m_history is declared before m_scene, so it is already filled when the scene takes it.
CardSurfaceView::CardSurfaceView(std::shared_ptr<WorkflowHistory> history, ServiceContainer& services, QWidget* parent)
    : QGraphicsView(parent), m_history(std::move(history)), m_scene(new CanvasScene(m_history, services, this)) {
  setScene(m_scene);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTransformationAnchor(QGraphicsView::NoAnchor);
  setFrameShape(QFrame::NoFrame);
  setBackgroundBrush(canvas::kSurfaceColor);
  setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
  setFocusPolicy(Qt::StrongFocus);
}

CardSurfaceView::~CardSurfaceView() = default;

void CardSurfaceView::panBy(const QPointF& viewportDelta) {
  // The hidden bars still hold the scroll position, and it runs against the content: moving the
  // content 10 to the right lowers the value by 10.
  horizontalScrollBar()->setValue(horizontalScrollBar()->value() - qRound(viewportDelta.x()));
  verticalScrollBar()->setValue(verticalScrollBar()->value() - qRound(viewportDelta.y()));
}

void CardSurfaceView::buildFormsNearView() {
  const QRectF shown = mapToScene(viewport()->rect()).boundingRect();
  m_scene->buildFormsIn(shown.adjusted(-shown.width() / 2, -shown.height() / 2, shown.width() / 2,
                                       shown.height() / 2));
}

}  // namespace vantrell
