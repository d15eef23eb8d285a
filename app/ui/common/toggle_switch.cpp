/*
 * Sets up a checkable button of fixed size and paints its track, knob and focus ring from the
 * checked, enabled and focus state; clicking and toggling come from the base class.
 */
#include "toggle_switch.h"

#include "ui/theme/theme.h"

#include <QPainter>

namespace vantrell {

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setFixedSize(sizeHint());
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(rect()).adjusted(1, 3, -1, -3);
  // At 40 by 22 the track is 38 by 16 and the knob 18 across, one pixel taller than the track at
  // top and bottom.
  const qreal knob = height() - 4;
  QColor trackColour = isChecked() ? Theme::accent : QColor(0x5A, 0x5A, 0x5A);
  QColor knobColour = isChecked() ? QColor(Qt::white) : QColor(0xBD, 0xBD, 0xBD);
  if (!isEnabled()) {
    trackColour = QColor(0x3A, 0x3A, 0x3A);
    knobColour = QColor(0x6E, 0x6E, 0x6E);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(trackColour);
  p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  // The knob keeps 2 pixels from either end: x is 2 when off and 40 - 18 - 2 = 20 when on.
  const qreal x = isChecked() ? width() - knob - 2 : 2;
  p.setBrush(knobColour);
  p.drawEllipse(QRectF(x, 2, knob, knob));
  if (hasFocus()) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Theme::accent.lighter(130), 1));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
  }
}

}  // namespace vantrell
