#include "download_bar.h"

#include "ui/theme/theme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace vantrell {

DownloadBar::DownloadBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("onboardingBar"));
  setFixedSize(400, 8);
}

void DownloadBar::setProgress(double progress) {
  progress = std::clamp(progress, 0.0, 1.0);
  if (progress == m_progress) return;
  m_progress = progress;
  update();
}

void DownloadBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track = rect();
  // A radius of 10 on an 8-pixel bar is as round as it can be: the ends are half circles.
  const qreal radius = std::min<qreal>(10, track.height() / 2);
  QPainterPath clip;
  clip.addRoundedRect(track, radius, radius);
  p.setClipPath(clip);
  p.fillRect(track, QColor(255, 255, 255, 31));
  p.fillRect(QRectF(track.left(), track.top(), track.width() * m_progress, track.height()), Theme::deepPurpleAccent);
}

}  // namespace vantrell
