#include "node_placement.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace vantrell {

namespace {

bool isFree(const QList<QRectF>& taken, const QRectF& card) {
  const QRectF room = card.adjusted(-NodePlacement::kGap, -NodePlacement::kGap, NodePlacement::kGap,
                                    NodePlacement::kGap);
  return std::none_of(taken.begin(), taken.end(), [&](const QRectF& r) { return r.intersects(room); });
}

}  // namespace

NodePosition NodePlacement::freeSpotNear(const QList<QRectF>& taken, const QSizeF& size, const NodePosition& wanted) {
  const auto cardAt = [&](double x, double y) { return QRectF(QPointF(x, y), size); };
  if (isFree(taken, cardAt(wanted.x, wanted.y))) return wanted;
  // Square rings of grid points around the wanted point. A point of ring r
  // lies at least r steps away, so once a free point is found at distance d,
  // only the rings up to d / kStep can still hold a nearer one.
  std::optional<NodePosition> best;
  double bestDistance = 0.0;
  const auto consider = [&](int i, int j) {
    const double distance = std::hypot(i * kStep, j * kStep);
    if (best && distance >= bestDistance) return;
    const NodePosition p{wanted.x + i * kStep, wanted.y + j * kStep};
    if (!isFree(taken, cardAt(p.x, p.y))) return;
    best = p;
    bestDistance = distance;
  };
  for (int ring = 1; ring <= kMaxRings; ++ring) {
    if (best && ring * kStep > bestDistance) break;
    for (int i = -ring; i <= ring; ++i) {
      consider(i, -ring);
      consider(i, ring);
    }
    for (int j = -ring + 1; j < ring; ++j) {
      consider(-ring, j);
      consider(ring, j);
    }
  }
  return best.value_or(wanted);
}

}  // namespace vantrell
