/*
 * Builds the field and its two buttons, then leads both the confirm click and Enter into submit,
 * the one place that checks the text, emits submitted and accepts. Cancel goes straight to reject
 * and emits no text.
 */
#include "text_input_dialog.h"

#include "dialog_parts.h"

#include "ui/theme/theme.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrell {

TextInputDialog::TextInputDialog(const Options& options, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("textInputDialog"));
  QVBoxLayout* column = dialog_parts::frame(*this, options.title);
  m_field = new QLineEdit(options.text, this);
  m_field->setObjectName(QStringLiteral("dialogField"));
  // The field has no label of its own, so the title also serves as its accessible name.
  m_field->setAccessibleName(options.title);
  m_field->setPlaceholderText(options.placeholder);
  m_requireText = options.requireText;
  m_field->setFont(Theme::textFont(15));
  m_field->setStyleSheet(Theme::styleSheet(u"QLineEdit { background-color: @background; border: 1px solid @divider; "
                                            "border-radius: 4px; padding: 8px; }"
                                            "QLineEdit:focus { border-color: @accent; }"));
  column->addWidget(m_field);
  auto* cancel = dialog_parts::button(*this, options.cancelText, dialog_parts::ButtonLook::text,
                                      QStringLiteral("dialogCancel"));
  m_confirm = dialog_parts::button(*this, options.confirmText, dialog_parts::ButtonLook::filled,
                                   QStringLiteral("dialogConfirm"));
  dialog_parts::addButtonRow(*column, {cancel, m_confirm});
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(m_confirm, &QPushButton::clicked, this, &TextInputDialog::submit);
  // No button is a default button, so Enter in the field confirms exactly once.
  connect(m_field, &QLineEdit::returnPressed, this, &TextInputDialog::submit);
  setTabOrder(m_field, cancel);
  setTabOrder(cancel, m_confirm);
}

void TextInputDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  m_field->setFocus(Qt::OtherFocusReason);
  // With the prefilled text selected, the first key typed replaces it.
  m_field->selectAll();
}

void TextInputDialog::submit() {
  // Only a truly empty text is refused: a single space passes, since nothing is trimmed.
  if (m_submitted || (m_requireText && m_field->text().isEmpty())) return;
  // Set before the signal goes out, so a slot that leads back here cannot submit twice. It is
  // never reset: one dialog submits once.
  m_submitted = true;
  emit submitted(m_field->text());
  accept();
}

}  // namespace vantrell
