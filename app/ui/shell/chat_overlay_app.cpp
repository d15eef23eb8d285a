#include "chat_overlay_app.h"

#include "ui/quick_chat/chat_overlay.h"
#include "ui/theme/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vantrell {

ChatOverlayApp::ChatOverlayApp(ServiceContainer& container, QWidget* parent) : QWidget(parent), m_container(container) {
  setObjectName(QStringLiteral("chatOverlayApp"));
  setAttribute(Qt::WA_TranslucentBackground);
  auto* column = new QVBoxLayout(this);
  // Inside the panel's border line.
  column->setContentsMargins(1, 1, 1, 1);
  column->addWidget(new ChatOverlay(m_container, this));
}

void ChatOverlayApp::paintEvent(QPaintEvent*) {
  // The window itself is transparent; the panel is a rounded card on it.
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
  p.fillPath(path, Theme::withAlpha(Theme::surface, 242));
  p.setPen(QPen(QColor(255, 255, 255, 61), 1));
  p.drawPath(path);
}

}  // namespace vantrell
