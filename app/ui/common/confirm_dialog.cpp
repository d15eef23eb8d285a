/*
 * Builds a modal question from Options and ends it with accept, reject or kAlternative. Confirming
 * emits confirmed() first; without an action the dialog accepts at once, otherwise m_busy locks it
 * while the action's coroutine runs. When that ends, the dialog accepts, or rejects if the action
 * threw. An action must therefore be set before the user confirms.
 */
#include "confirm_dialog.h"

#include "dialog_parts.h"

#include "core/detach.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace vantrell {

ConfirmDialog::ConfirmDialog(const Options& options, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("confirmDialog"));
  QVBoxLayout* column = dialog_parts::frame(*this, options.title);
  if (options.titleIcon) {
    // The title moves into a row behind its icon.
    auto* heading = findChild<QLabel*>(QStringLiteral("dialogTitle"));
    // removeWidget() takes the label out of the layout without deleting it; it is then added to
    // the row that goes in at index 0, above the text.
    column->removeWidget(heading);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(10);
    auto* icon = new QLabel(icons::glyph(options.titleIcon), this);
    icon->setObjectName(QStringLiteral("dialogTitleIcon"));
    icon->setFont(Theme::iconFont(24));
    icon->setStyleSheet(QStringLiteral("color: %1;").arg(options.titleIconColor.name()));
    titleRow->addWidget(icon);
    titleRow->addWidget(heading, 1);
    column->insertLayout(0, titleRow);
  }
  auto* text = new QLabel(options.text, this);
  text->setObjectName(QStringLiteral("dialogText"));
  text->setWordWrap(true);
  // Plain text shows a name such as "<b>x</b>" as written, where QLabel's automatic detection
  // could render it as markup.
  text->setTextFormat(Qt::PlainText);
  column->addWidget(text);
  if (!options.alternativeNote.isEmpty()) {
    auto* note = new QLabel(options.alternativeNote, this);
    note->setObjectName(QStringLiteral("dialogAlternativeText"));
    note->setWordWrap(true);
    note->setTextFormat(Qt::PlainText);
    column->addWidget(note);
  }
  m_cancel = dialog_parts::button(*this, options.cancelText, options.cancelLook.value_or(dialog_parts::ButtonLook::text),
                                  QStringLiteral("dialogCancel"));
  m_confirm = dialog_parts::button(
      *this, options.confirmText,
      options.confirmLook.value_or(options.destructive ? dialog_parts::ButtonLook::destructive
                                                       : dialog_parts::ButtonLook::filled),
      QStringLiteral("dialogConfirm"));
  if (options.alternativeText.isEmpty()) {
    dialog_parts::addButtonRow(*column, {m_cancel, m_confirm});
  } else {
    m_alternative = dialog_parts::button(*this, options.alternativeText, dialog_parts::ButtonLook::filled,
                                         QStringLiteral("dialogAlternative"));
    // dialog_parts::button() turns auto-default off, so this button has to be made the default
    // explicitly to answer Enter.
    m_alternative->setDefault(true);
    dialog_parts::addButtonRow(*column, {m_cancel, m_confirm, m_alternative});
    connect(m_alternative, &QPushButton::clicked, this, [this] {
      if (!m_busy) done(kAlternative);
    });
  }
  connect(m_cancel, &QPushButton::clicked, this, &ConfirmDialog::reject);
  connect(m_confirm, &QPushButton::clicked, this, &ConfirmDialog::confirm);
  // Enter must not destroy anything by accident: a destructive question
  // starts with the focus on Cancel, or on the safer third answer.
  (m_alternative ? m_alternative : options.destructive ? m_cancel : m_confirm)->setFocus(Qt::OtherFocusReason);
}

// Escape and the window's close button arrive here as well as Cancel, so this one test keeps the
// dialog up while an action runs.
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
  if (m_alternative) m_alternative->setEnabled(false);
  // The pointer and the action are passed as parameters because a coroutine copies those into its
  // frame; lambda captures would die with the temporary lambda at the first suspension. QPointer
  // turns null if the dialog is deleted during the wait.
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
          // The dialog closes first on either outcome; the stored exception is rethrown
          // afterwards, so a failure still leaves the coroutine.
          failure ? self->QDialog::reject() : self->accept();
        }
        if (failure) std::rethrow_exception(failure);
      }(QPointer<ConfirmDialog>(this), m_action),
      parentWidget());
}

}  // namespace vantrell
