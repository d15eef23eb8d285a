/*
 * Gives an IconButton a round ground through a style sheet built from its Look. The constructor
 * and setColor() both end in restyle(), which writes the whole sheet anew, so m_look is the one
 * source of the button's colours.
 */
#include "round_icon_button.h"

#include "ui/theme/theme.h"

namespace vantrell {

RoundIconButton::RoundIconButton(char16_t glyph, const QString& tooltip, const QString& objectName, const Look& look,
                                 QWidget* parent)
    : IconButton(glyph, tooltip, objectName, parent), m_look(look) {
  // Replaces the size the base constructor derived from the glyph, so the diameter alone decides
  // it.
  setFixedSize(look.diameter, look.diameter);
  restyle();
}

void RoundIconButton::setColor(const QColor& color) {
  if (color == m_look.color) return;
  m_look.color = color;
  restyle();
}

void RoundIconButton::restyle() {
  // A radius of half the diameter makes the square a circle: 36 gives 18. With no padding, %3
  // becomes an empty string and the rule is left out.
  QString sheet = QStringLiteral("QToolButton { color: %1; background: transparent; border: none;"
                                 " border-radius: %2px;%3 }"
                                 "QToolButton:hover, QToolButton:focus { background: %4; }")
                      .arg(Theme::css(m_look.color))
                      .arg(m_look.diameter / 2)
                      .arg(m_look.padding > 0 ? QStringLiteral(" padding: %1px;").arg(m_look.padding) : QString())
                      .arg(Theme::css(m_look.hover));
  if (m_look.disabled.isValid())
    sheet += QStringLiteral("QToolButton:disabled { color: %1; }").arg(Theme::css(m_look.disabled));
  setStyleSheet(sheet);
}

}  // namespace vantrell
