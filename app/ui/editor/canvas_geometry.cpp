/*
 * Computes the anchor points, edge curve and heights a card is laid out with, working from the
 * node passed in and keeping no state.
 */
#include "canvas_geometry.h"

#include <algorithm>
#include <cmath>

namespace vantrell::canvas {

QPointF portAnchor(const WorkflowNode& node, const QString& portId, bool isInput) {
  const NodePosition p = node.getPortPosition(portId, isInput);
  return {p.x, p.y};
}

QPainterPath edgePath(const QPointF& start, const QPointF& end) {
  const double reach = 0.5 * std::abs(end.x() - start.x());
  QPainterPath path(start);
  path.cubicTo(QPointF(start.x() + reach, start.y()), QPointF(end.x() - reach, end.y()), end);
  return path;
}

int portRows(const WorkflowNode& node) { return static_cast<int>(std::max(node.inputs.size(), node.outputs.size())); }

double portsBottom(const WorkflowNode& node) {
  const int rows = portRows(node);
  if (rows == 0) return kHeaderHeight + kBodyBottomPadding;
  // The first row's top is half a row above its centre: two rows give 56 - 12 + 48 + 8 = 100.
  return kFirstPortRowY - kPortRowHeight / 2 + rows * kPortRowHeight + kBodyBottomPadding;
}

}  // namespace vantrell::canvas
