#include "chat_overlay_app.h"

#include "ui/theme/theme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vantrell {

ChatOverlayApp::ChatOverlayApp(ServiceContainer& container, QWidget* parent) : QWidget(parent), m_container(container) {
  setObjectName(QStringLiteral("chatOverlayApp"));
  setAttribute(Qt::WA_TranslucentBackground);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  auto* title = new QLabel(QStringLiteral("Ask me anything ..."), this);
  title->setObjectName(QStringLiteral("quickChatTitle"));
  title->setFont(Theme::textFont(18, true));
  title->setAlignment(Qt::AlignCenter);
  column->addWidget(title);
  column->addStretch(1);
}

void ChatOverlayApp::paintEvent(QPaintEvent*) {
  // The window itself is transparent; the panel is a rounded card on it.
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 20, 20);
  p.fillPath(path, QColor(0x1E, 0x1E, 0x1E, 242));
  p.setPen(QPen(Theme::border, 1));
  p.drawPath(path);
}

}  // namespace vantrell
