#pragma once

#include "workflow/graph/node_position.h"

#include <QList>
#include <QRectF>
#include <QSizeF>

namespace vantrell {

// Where a node added without a pointed-at place goes (the picker opened
// from the keyboard): at the wanted point when its card fits there, else at
// the nearest free spot around it, so the new card never covers another.
class NodePlacement {
 public:
  // Free room kept between a new card and the cards around it.
  static constexpr double kGap = 24.0;
  // The search steps outwards on a grid this fine.
  static constexpr double kStep = 20.0;
  // It gives up this many steps out and takes the wanted point.
  static constexpr int kMaxRings = 400;

  // taken: the cards' rectangles; size: the new card's. The top-left corner
  // of the new card: `wanted` itself when the card (with kGap around it)
  // touches none of them, else the free grid point nearest to `wanted`.
  static NodePosition freeSpotNear(const QList<QRectF>& taken, const QSizeF& size, const NodePosition& wanted);
};

}  // namespace vantrell
