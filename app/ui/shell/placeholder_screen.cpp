/*
 * Centres a bold title over the muted screen name, with equal stretches above and below holding
 * them in the middle.
 */
#include "placeholder_screen.h"

#include "ui/theme/theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vantrell {

PlaceholderScreen::PlaceholderScreen(const QString& screenName, const QString& title, QWidget* parent)
    : QWidget(parent), m_screenName(screenName) {
  // The screen name doubles as the object name, so findChild can look the widget up by it.
  setObjectName(screenName);
  auto* column = new QVBoxLayout(this);
  column->addStretch(1);
  auto* heading = new QLabel(title, this);
  heading->setObjectName(QStringLiteral("placeholderTitle"));
  heading->setFont(Theme::textFont(24, true));
  heading->setAlignment(Qt::AlignCenter);
  auto* name = new QLabel(screenName, this);
  name->setObjectName(QStringLiteral("placeholderName"));
  name->setAlignment(Qt::AlignCenter);
  name->setStyleSheet(Theme::styleSheet(u"color: @muted;"));
  column->addWidget(heading);
  column->addWidget(name);
  column->addStretch(1);
}

}  // namespace vantrell
