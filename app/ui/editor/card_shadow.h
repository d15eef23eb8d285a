#pragma once

#include <QRectF>

class QPainter;

namespace vantrell {

// What lies around a node card: a drop shadow, or the glow of a running or a
// failed node.
enum class CardShadow { drop, runningGlow, failedGlow };

// Room around a card that its shadow or glow may cover (3 sigma of the widest
// blur, the spread and the drop shadow's offset).
inline constexpr double kCardShadowMargin = 34.0;

// Paints the blurred shadow or glow of the rounded card at card, behind it.
// Each size and kind is blurred once and kept: cards of one height share it.
void paintCardShadow(QPainter* painter, const QRectF& card, CardShadow kind);

}  // namespace vantrell
