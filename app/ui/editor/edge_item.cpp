#include "edge_item.h"

#include "canvas_geometry.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <algorithm>
#include <vector>

namespace vantrell {

namespace {

struct Cubic {
  QPointF p0, p1, p2, p3;
};

QRectF hullOf(const Cubic& c) {
  const double left = std::min({c.p0.x(), c.p1.x(), c.p2.x(), c.p3.x()});
  const double right = std::max({c.p0.x(), c.p1.x(), c.p2.x(), c.p3.x()});
  const double top = std::min({c.p0.y(), c.p1.y(), c.p2.y(), c.p3.y()});
  const double bottom = std::max({c.p0.y(), c.p1.y(), c.p2.y(), c.p3.y()});
  // Widened a little: a straight horizontal piece has no height, and an
  // empty rect intersects nothing.
  return QRectF(QPointF(left, top), QPointF(right, bottom)).adjusted(-0.5, -0.5, 0.5, 0.5);
}

// The pieces of the curve that may reach into `clip`, in order: halves
// whose control hull misses it are dropped, down to 1/64 of the curve.
void visiblePieces(const Cubic& c, const QRectF& clip, int depth, std::vector<Cubic>& out) {
  const QRectF hull = hullOf(c);
  if (!hull.intersects(clip)) return;
  if (depth == 0 || clip.contains(hull)) {
    out.push_back(c);
    return;
  }
  // de Casteljau at t = 0.5
  const QPointF a = (c.p0 + c.p1) / 2, b = (c.p1 + c.p2) / 2, d = (c.p2 + c.p3) / 2;
  const QPointF ab = (a + b) / 2, bd = (b + d) / 2;
  const QPointF mid = (ab + bd) / 2;
  visiblePieces({c.p0, a, ab, mid}, clip, depth - 1, out);
  visiblePieces({mid, bd, d, c.p3}, clip, depth - 1, out);
}

constexpr int kSplitDepth = 6;

}  // namespace

EdgeItem::EdgeItem(const QColor& color, QGraphicsItem* parent) : QGraphicsItem(parent) {
  m_pen = QPen(color, canvas::kEdgeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  setAcceptedMouseButtons(Qt::NoButton);
  setAcceptHoverEvents(false);
  // The exposed area tells which part of a long curve is in view.
  setFlag(ItemUsesExtendedStyleOption);
}

void EdgeItem::setEnds(const QPointF& start, const QPointF& end) {
  if (m_hasPath && start == m_start && end == m_end) return;
  prepareGeometryChange();
  m_start = start;
  m_end = end;
  m_path = canvas::edgePath(start, end);
  // The curve lies inside the hull of its control points.
  const double pad = canvas::kEdgeWidth / 2 + 1;
  m_bounds = m_path.controlPointRect().adjusted(-pad, -pad, pad, pad);
  m_hasPath = true;
}

void EdgeItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) {
  if (!m_hasPath) return;
  painter->setPen(m_pen);
  painter->setBrush(Qt::NoBrush);
  const double pad = canvas::kEdgeWidth;
  const QRectF clip = option->exposedRect.adjusted(-pad, -pad, pad, pad);
  if (clip.contains(m_bounds)) {
    painter->drawPath(m_path);
    return;
  }
  // Most of a long curve lies out of view: stroking and filling only the
  // pieces in view costs a fraction of the whole curve.
  std::vector<Cubic> pieces;
  visiblePieces({m_path.elementAt(0), m_path.elementAt(1), m_path.elementAt(2), m_path.elementAt(3)}, clip, kSplitDepth,
                pieces);
  if (pieces.empty()) return;
  QPainterPath visible;
  for (const Cubic& piece : pieces) {
    if (visible.isEmpty() || visible.currentPosition() != piece.p0) visible.moveTo(piece.p0);
    visible.cubicTo(piece.p1, piece.p2, piece.p3);
  }
  painter->drawPath(visible);
}

}  // namespace vantrell
