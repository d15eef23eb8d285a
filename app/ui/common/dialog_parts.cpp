/*
 * Holds the shared building steps of the modal dialogs. A caller uses frame() first to set up the
 * dialog and get its column, fills that column, makes buttons with button() and hands them to
 * addButtonRow() last, since the row is appended below what is already there. The buttons carry no
 * behaviour: the caller connects their signals.
 */
#include "dialog_parts.h"

#include "ui/theme/theme.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrell::dialog_parts {

QVBoxLayout* frame(QDialog& dialog, const QString& title, int width) {
  dialog.setWindowTitle(title);
  dialog.setModal(true);
  // The dialog deletes itself when closed, so it must be created with new and its pointer not used
  // after closing.
  dialog.setAttribute(Qt::WA_DeleteOnClose);
  dialog.setMinimumWidth(width);
  Theme::fillGround(dialog, Theme::surface);

  auto* column = new QVBoxLayout(&dialog);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(16);
  auto* heading = new QLabel(title, &dialog);
  heading->setObjectName(QStringLiteral("dialogTitle"));
  heading->setFont(Theme::textFont(20, true));
  column->addWidget(heading);
  return column;
}

QPushButton* button(QDialog& dialog, const QString& text, ButtonLook look, const QString& objectName) {
  auto* b = new QPushButton(text, &dialog);
  b->setObjectName(objectName);
  b->setCursor(Qt::PointingHandCursor);
  // Push buttons in a dialog start out auto-default, and Qt could then choose one to answer Enter.
  // With this off, the caller names that button with setDefault().
  b->setAutoDefault(false);
  b->setFont(Theme::textFont(14, look != ButtonLook::text && look != ButtonLook::quietText));
  QString colours;
  switch (look) {
    case ButtonLook::text:
      colours = Theme::styleSheet(u"color: @accent; background-color: transparent;");
      break;
    case ButtonLook::quietText:
      colours = QStringLiteral("color: %1; background-color: transparent;").arg(Theme::muted.name());
      break;
    case ButtonLook::redAccent:
      colours = QStringLiteral("color: white; background-color: %1;").arg(Theme::redAccent.name());
      break;
    case ButtonLook::filled:
      colours = Theme::styleSheet(u"color: @background; background-color: @accent;");
      break;
    case ButtonLook::destructive:
      colours = Theme::styleSheet(u"color: white; background-color: @danger;");
      break;
  }
  // The transparent border reserves its pixel from the start, so hover and focus only recolour it
  // and the button does not change size. %1 is filled in last, with colours whose theme names are
  // already resolved.
  b->setStyleSheet(Theme::styleSheet(u"QPushButton { %1 border: 1px solid transparent; border-radius: 4px; "
                                      "padding: 8px 16px; }"
                                      "QPushButton:hover { border-color: @subtle; }"
                                      "QPushButton:focus { border-color: white; }"
                                      "QPushButton:disabled { color: @muted; background-color: @border; }")
                       .arg(colours));
  return b;
}

void addButtonRow(QVBoxLayout& column, std::initializer_list<QPushButton*> buttons) {
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  // The stretch before the buttons takes the spare width and pushes them to the right edge.
  row->addStretch(1);
  for (QPushButton* b : buttons) row->addWidget(b);
  column.addLayout(row);
}

}  // namespace vantrell::dialog_parts
