#include "text_label.h"

#include "ui/theme/theme.h"

#include <QLabel>

namespace vantrell {

QLabel* textLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(font);
  // Also against a frame's style sheet: labels in styled panels would
  // otherwise take its border.
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(Theme::css(colour)));
  return label;
}

QLabel* textLabel(const QString& text, const QColor& colour, int pixelSize, bool bold, QWidget* parent) {
  return textLabel(text, Theme::textFont(pixelSize, bold), colour, parent);
}

}  // namespace vantrell
