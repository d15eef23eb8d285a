/*
 * Lays out one settings line as a horizontal box and gives the leftover width either to the
 * control or to an empty stretch, depending on the control's horizontal size policy.
 */
#include "settings_row.h"

#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QString>
#include <QWidget>

namespace vantrell {

QWidget* settingsRow(QWidget* parent, const QString& label, QWidget* control, QWidget* trailing,
                     Qt::Alignment labelAlignment) {
  auto* line = new QWidget(parent);
  line->setObjectName(QStringLiteral("settingsRow"));
  line->setAccessibleName(label);
  auto* layout = new QHBoxLayout(line);
  layout->setContentsMargins(20, 12, 20, 12);
  layout->setSpacing(12);
  auto* name = new QLabel(label, line);
  name->setFont(Theme::textFont(14, true));
  name->setFixedWidth(200);
  name->setWordWrap(true);
  layout->addWidget(name, 0, labelAlignment);
  // The policy is read once, here, so a control needs its final one before it is passed in.
  if (control->sizePolicy().horizontalPolicy() == QSizePolicy::Fixed) {
    layout->addWidget(control);
    layout->addStretch(1);
  } else {
    layout->addWidget(control, 1);
  }
  if (trailing) layout->addWidget(trailing);
  return line;
}

}  // namespace vantrell
