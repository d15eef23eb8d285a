/*
 * Lets the combo box paint itself first, then draws the chevron glyph over its right end, in a
 * muted colour while disabled.
 */
#include "chevron_combo_box.h"

#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

#include <QPainter>

namespace vantrell {

void ChevronComboBox::paintEvent(QPaintEvent* event) {
  QComboBox::paintEvent(event);
  QPainter p(this);
  p.setFont(Theme::iconFont(20));
  p.setPen(isEnabled() ? Theme::softText : Theme::muted);
  p.drawText(QRect(width() - 30, 0, 26, height()), Qt::AlignCenter, QString(QChar(char16_t(icons::expandMore))));
}

}  // namespace vantrell
