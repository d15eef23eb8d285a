#pragma once

#include "workflow/graph/edge.h"

#include <QGraphicsItem>
#include <QPainterPath>
#include <QPen>

namespace vantrell {

// One curve of the edge layer: a committed edge or the edge being drawn.
// Below every card, and deaf to the pointer: presses and hovers go through
// it to the cards and the surface. Its path is computed when an end moves
// and kept until the next move.
class EdgeItem : public QGraphicsItem {
 public:
  enum { Type = UserType + 3 };

  explicit EdgeItem(const QColor& color, QGraphicsItem* parent = nullptr);

  int type() const override { return Type; }

  // The committed edge this curve draws (empty for the draft).
  const Edge& edge() const { return m_edge; }
  void setEdge(const Edge& edge) { m_edge = edge; }

  // Moves the ends; the path is rebuilt only when one of them changed.
  void setEnds(const QPointF& start, const QPointF& end);
  QPointF start() const { return m_start; }
  QPointF end() const { return m_end; }
  const QPainterPath& path() const { return m_path; }
  const QPen& pen() const { return m_pen; }

  QRectF boundingRect() const override { return m_bounds; }
  QPainterPath shape() const override { return QPainterPath(); }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 private:
  Edge m_edge;
  QPointF m_start;
  QPointF m_end;
  QPainterPath m_path;
  QRectF m_bounds;
  QPen m_pen;
  bool m_hasPath = false;
};

}  // namespace vantrell
