/*
 * Paints a ring with a 100-degree arc that a timer turns. Each tick moves the angle on and asks
 * for a repaint, and the show and hide events start and stop the timer, so a hidden spinner does
 * no work.
 */
#include "busy_spinner.h"

#include "ui/theme/theme.h"

#include <QPainter>

namespace vantrell {

BusySpinner::BusySpinner(int diameter, QWidget* parent)
    : QWidget(parent), m_diameter(diameter), m_color(Theme::accent) {
  setFixedSize(diameter, diameter);
  setAccessibleName(QStringLiteral("Loading"));
  m_turn.setInterval(40);
  connect(&m_turn, &QTimer::timeout, this, [this] {
    // 12 degrees every 40 ms makes a full turn in 30 ticks, about 1.2 seconds.
    m_angle = (m_angle + 12) % 360;
    update();
  });
}

void BusySpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal pen = qMax(2.0, m_diameter / 8.0);
  // A stroke is centred on its outline, so the ring moves in by half the pen; otherwise the
  // widget's edge would clip it.
  const QRectF ring = QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
  p.setPen(QPen(Theme::border, pen));
  p.drawEllipse(ring);
  p.setPen(QPen(m_color, pen, Qt::SolidLine, Qt::RoundCap));
  // drawArc() takes sixteenths of a degree, counter-clockwise from three o'clock; the minus makes
  // the arc turn clockwise.
  p.drawArc(ring, -m_angle * 16, 100 * 16);
}

void BusySpinner::setColor(const QColor& color) {
  if (color == m_color) return;
  m_color = color;
  update();
}

void BusySpinner::showEvent(QShowEvent*) { m_turn.start(); }

void BusySpinner::hideEvent(QHideEvent*) { m_turn.stop(); }

}  // namespace vantrell
