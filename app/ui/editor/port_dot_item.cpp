/*
 * Draws one port's dot and animates it between its idle and its hovered look. A single number,
 * m_progress from 0 to 1, drives diameter, border colour and glow, so they stay in step at any
 * point of the animation. setHovered() moves that number, at once or through the animation, and
 * each step asks for a repaint.
 */
#include "port_dot_item.h"

#include "canvas_geometry.h"
#include "node_palette.h"

#include <QPainter>
#include <QRadialGradient>

namespace vantrell {

namespace {

constexpr double kGlowReach = 10.0;  // the glow's fade beyond the dot (blur 8)

QColor mix(const QColor& a, const QColor& b, double t) {
  // Blends each channel in a straight line: t 0 gives a, 1 gives b. t must stay within 0 to 1, as
  // fromRgbF() expects.
  return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                          static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                          static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t),
                          static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

}  // namespace

PortDotItem::PortDotItem(const QString& nodeId, const Port& port, bool isInput, QGraphicsItem* parent)
    : QGraphicsObject(parent), m_nodeId(nodeId), m_port(port), m_isInput(isInput), m_color(portColor(port.dataType)) {
  // Presses and hover events pass the dot by; the hovered state comes only from setHovered().
  setAcceptedMouseButtons(Qt::NoButton);
  setAcceptHoverEvents(false);
  m_animation.setDuration(canvas::kDotAnimationMs);
  m_animation.setEasingCurve(QEasingCurve::InOutQuad);
  connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    m_progress = value.toDouble();
    update();
  });
}

void PortDotItem::setPort(const Port& port) {
  if (port == m_port) return;
  m_port = port;
  m_color = portColor(port.dataType);
  update();
}

void PortDotItem::setHovered(bool hovered, bool animate) {
  if (hovered == m_hovered) return;
  m_hovered = hovered;
  m_animation.stop();
  const double target = hovered ? 1.0 : 0.0;
  if (!animate) {
    m_progress = target;
    update();
    return;
  }
  // Starting from the present progress avoids a jump when the pointer leaves halfway through.
  m_animation.setStartValue(m_progress);
  m_animation.setEndValue(target);
  m_animation.start();
}

double PortDotItem::diameter() const {
  return canvas::kIdleDotSize + (canvas::kHoveredDotSize - canvas::kIdleDotSize) * m_progress;
}

QColor PortDotItem::borderColor() const { return mix(canvas::kIdleDotBorder, QColor(Qt::white), m_progress); }

QRectF PortDotItem::boundingRect() const {
  // Sized for the fully hovered dot whatever the progress is, so the animation needs only update()
  // and no prepareGeometryChange(). At 16 across this gives 8 + 10 + 1 = 19 to each side.
  const double r = canvas::kHoveredDotSize / 2 + kGlowReach + 1;
  return {-r, -r, 2 * r, 2 * r};
}

QPainterPath PortDotItem::shape() const {
  QPainterPath path;
  path.addEllipse(QPointF(0, 0), canvas::kDotHitRadius, canvas::kDotHitRadius);
  return path;
}

void PortDotItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  painter->setRenderHint(QPainter::Antialiasing);
  const double radius = diameter() / 2;
  if (m_progress > 0.0) {
    QColor glow = m_color;
    glow.setAlphaF(static_cast<float>(0.8 * m_progress));
    QColor clear = m_color;
    clear.setAlpha(0);
    QRadialGradient gradient(QPointF(0, 0), radius + kGlowReach);
    // Gradient stops are fractions of the whole glow radius. With a dot radius of 8, inner is 8 /
    // 18 = 0.44, and the middle stop falls at 0.67, which is 4 units beyond the dot's edge.
    const double inner = radius / (radius + kGlowReach);
    gradient.setColorAt(0.0, glow);
    gradient.setColorAt(inner, glow);
    QColor half = glow;
    half.setAlphaF(glow.alphaF() * 0.35f);
    gradient.setColorAt(inner + (1.0 - inner) * 0.4, half);
    gradient.setColorAt(1.0, clear);
    painter->setPen(Qt::NoPen);
    painter->setBrush(gradient);
    painter->drawEllipse(QPointF(0, 0), radius + kGlowReach, radius + kGlowReach);
  }
  // The border lies inside the dot's outer size, as a box border does.
  const double half = canvas::kDotBorder / 2;
  painter->setPen(QPen(borderColor(), canvas::kDotBorder));
  painter->setBrush(m_color);
  painter->drawEllipse(QPointF(0, 0), radius - half, radius - half);
}

}  // namespace vantrell
