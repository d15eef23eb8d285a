/*
 * Paints the soft shadow or status glow behind a card. paintCardShadow asks shadowImage for a
 * picture of the card's size and kind, which is made once by drawing a rounded rectangle as an
 * alpha mask, blurring it with three box blurs and tinting it, and then kept in a static cache.
 * The cache has no lock, so painting has to stay on one thread.
 */
#include "card_shadow.h"

#include "canvas_geometry.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <vector>

namespace vantrell {
namespace {

using namespace canvas;

// A shadow as a card has it: colour, offset, blur radius and spread.
struct ShadowSpec {
  QColor color;
  double dy;
  double blur;
  // Grows the shape on each side before it is blurred.
  double spread;
};

ShadowSpec specOf(CardShadow kind) {
  switch (kind) {
    case CardShadow::runningGlow: {
      QColor c = kRunningColor;
      c.setAlphaF(0.2f);
      return {c, 0.0, 15.0, 2.0};
    }
    case CardShadow::failedGlow: {
      QColor c = kFailedColor;
      c.setAlphaF(0.3f);
      return {c, 0.0, 15.0, 2.0};
    }
    case CardShadow::drop:
    default:
      return {QColor(0, 0, 0, 102), 5.0, 10.0, 0.0};  // black at 0.4
  }
}

// Three box blurs whose sizes approximate a Gaussian of the given sigma.
std::vector<int> boxesForGauss(double sigma) {
  constexpr int n = 3;
  // The width one box would need if all three were equal; real boxes need odd whole widths, so the
  // two odd neighbours are mixed. For the drop shadow sigma is about 6.27 and the ideal 12.6,
  // giving widths 11 and 13; m rounds to 1, so the radii are 5, 6 and 6.
  const double ideal = std::sqrt(12.0 * sigma * sigma / n + 1.0);
  int lower = static_cast<int>(std::floor(ideal));
  if (lower % 2 == 0) --lower;
  const int upper = lower + 2;
  const double m =
      std::round((12.0 * sigma * sigma - n * lower * lower - 4.0 * n * lower - 3.0 * n) / (-4.0 * lower - 4.0));
  std::vector<int> radii;
  for (int i = 0; i < n; ++i) radii.push_back(((i < m ? lower : upper) - 1) / 2);
  return radii;
}

// One box-blur pass over an 8-bit buffer, along rows (stride 1) or columns.
void boxPass(uchar* data, int count, int length, int lineStep, int itemStep, int radius, std::vector<int>& scratch) {
  if (radius <= 0) return;
  scratch.resize(static_cast<size_t>(length));
  const int window = 2 * radius + 1;
  for (int line = 0; line < count; ++line) {
    uchar* p = data + static_cast<qsizetype>(line) * lineStep;
    // The line is copied because results overwrite it while the window still needs the old values.
    for (int i = 0; i < length; ++i) scratch[static_cast<size_t>(i)] = p[static_cast<qsizetype>(i) * itemStep];
    int sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < length) ? scratch[static_cast<size_t>(i)] : 0;
    for (int i = 0; i < length; ++i) {
      p[static_cast<qsizetype>(i) * itemStep] = static_cast<uchar>(sum / window);
      // The running sum drops one pixel and takes in one per step, so the cost does not grow with
      // the radius.
      const int out = i - radius;
      const int in = i + radius + 1;
      if (out >= 0) sum -= scratch[static_cast<size_t>(out)];
      if (in < length) sum += scratch[static_cast<size_t>(in)];
    }
  }
}

// The blurred shadow of a card of the given size, drawn once per size and
// kind and kept.
const QImage& shadowImage(const QSizeF& cardSize, CardShadow kind, double* pad) {
  static QHash<QString, QImage> cache;  // images, not pixmaps: a static may outlive the application
  const ShadowSpec spec = specOf(kind);
  const double sigma = spec.blur * 0.57735 + 0.5;  // the blur radius as a Gaussian's sigma
  // Room for the blur to fade out inside the image: 20 pixels for the drop shadow, 31 for the
  // glows. The caller needs it on a cache hit too, so it is set before the lookup.
  const int margin = static_cast<int>(std::ceil(3.0 * sigma + spec.spread)) + 1;
  *pad = margin;
  const QString key = QStringLiteral("%1x%2:%3")
                          .arg(qRound(cardSize.width()))
                          .arg(qRound(cardSize.height()))
                          .arg(static_cast<int>(kind));
  auto it = cache.find(key);
  if (it != cache.end()) return *it;

  const QSize size(qRound(cardSize.width()) + 2 * margin, qRound(cardSize.height()) + 2 * margin);
  QImage mask(size, QImage::Format_Alpha8);
  mask.fill(0);
  {
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    const QRectF shape(margin - spec.spread, margin - spec.spread, cardSize.width() + 2 * spec.spread,
                       cardSize.height() + 2 * spec.spread);
    p.drawRoundedRect(shape, kCardRadius + spec.spread, kCardRadius + spec.spread);
  }
  std::vector<int> scratch;
  for (int radius : boxesForGauss(sigma)) {
    // Rows first, then columns with the two steps swapped. Image lines are padded, so
    // bytesPerLine, not the width, leads from one to the next.
    boxPass(mask.bits(), size.height(), size.width(), static_cast<int>(mask.bytesPerLine()), 1, radius, scratch);
    boxPass(mask.bits(), size.width(), size.height(), 1, static_cast<int>(mask.bytesPerLine()), radius, scratch);
  }
  QImage shadow(size, QImage::Format_ARGB32_Premultiplied);
  // Scales the mask by the colour's own opacity: at alpha 102, a mask value of 255 gives 102 and
  // 128 gives 51.
  const int alpha = spec.color.alpha();
  for (int y = 0; y < size.height(); ++y) {
    const uchar* in = mask.constScanLine(y);
    auto* out = reinterpret_cast<QRgb*>(shadow.scanLine(y));
    for (int x = 0; x < size.width(); ++x)
      out[x] = qPremultiply(qRgba(spec.color.red(), spec.color.green(), spec.color.blue(), in[x] * alpha / 255));
  }
  // Emptied before the insert, so the returned reference is to a live entry. It holds only until
  // the cache changes again, so callers should draw at once and not keep it.
  if (cache.size() > 64) cache.clear();  // heights vary with the forms; keep the cache small
  return *cache.insert(key, shadow);
}

}  // namespace

void paintCardShadow(QPainter* painter, const QRectF& card, CardShadow kind) {
  double pad = 0.0;
  const QImage& shade = shadowImage(card.size(), kind, &pad);
  // A card at (100, 100) with the drop shadow gets its image at (80, 85): 20 pixels of margin
  // back, 5 down.
  painter->drawImage(card.topLeft() + QPointF(-pad, -pad + specOf(kind).dy), shade);
}

}  // namespace vantrell
