#include "confirm_dialog.h"

#include "dialog_parts.h"

#include "core/detach.h"
#include "ui/theme/theme.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace vantrell {

ConfirmDialog::ConfirmDialog(const Options& options, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("confirmDialog"));
  QVBoxLayout* column = dialog_parts::frame(*this, options.title);
  if (options.warningIcon) {
    auto* sign = new QLabel(QString(QChar(char16_t(0xE002))), this);  // warning
    sign->setObjectName(QStringLiteral("dialogWarning"));
    sign->setFont(Theme::iconFont(36));
    sign->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::redAccent.name()));
    column->insertWidget(0, sign, 0, Qt::AlignLeft);
  }
  auto* text = new QLabel(options.text, this);
  text->setObjectName(QStringLiteral("dialogText"));
  text->setWordWrap(true);
  text->setTextFormat(Qt::PlainText);
  column->addWidget(text);
  m_cancel = dialog_parts::button(*this, options.cancelText, dialog_parts::ButtonLook::text,
                                  QStringLiteral("dialogCancel"));
  m_confirm = dialog_parts::button(
      *this, options.confirmText,
      options.destructive ? dialog_parts::ButtonLook::destructive : dialog_parts::ButtonLook::filled,
      QStringLiteral("dialogConfirm"));
  dialog_parts::addButtonRow(*column, {m_cancel, m_confirm});
  connect(m_cancel, &QPushButton::clicked, this, &ConfirmDialog::reject);
  connect(m_confirm, &QPushButton::clicked, this, &ConfirmDialog::confirm);
  // Enter must not destroy anything by accident: a destructive question
  // starts with the focus on Cancel.
  (options.destructive ? m_cancel : m_confirm)->setFocus(Qt::OtherFocusReason);
}

void ConfirmDialog::reject() {
  if (!m_busy) QDialog::reject();
}

void ConfirmDialog::confirm() {
  if (m_busy) return;
  emit confirmed();
  if (!m_action) {
    accept();
    return;
  }
  m_busy = true;
  m_cancel->setEnabled(false);
  m_confirm->setEnabled(false);
  detach(
      [](QPointer<ConfirmDialog> self, Action action) -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
          auto work = action();
          co_await std::move(work);
        } catch (...) {
          failure = std::current_exception();
        }
        if (self) {
          self->m_busy = false;
          failure ? self->QDialog::reject() : self->accept();
        }
        if (failure) std::rethrow_exception(failure);
      }(QPointer<ConfirmDialog>(this), m_action),
      parentWidget());
}

}  // namespace vantrell
