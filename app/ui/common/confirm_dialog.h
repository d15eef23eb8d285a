#pragma once

#include "dialog_parts.h"

#include <QColor>
#include <QDialog>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;

namespace vantrell {

// A titled question with a cancel and a confirm button; a destructive
// confirm is drawn red. Opened with open() (it deletes itself when closed).
// The confirm button emits confirmed(); when an action is set, the dialog
// stays up with its buttons disabled until the action has completed, then
// closes, so the user sees that the work is under way.
// A question may offer a third answer, a safer way than the confirm: it is
// the default button (Enter) and has the focus, and ends the dialog with
// kAlternative.
class ConfirmDialog : public QDialog {
  Q_OBJECT
 public:
  struct Options {
    QString title;
    QString text;
    QString confirmText;
    QString cancelText = QStringLiteral("Cancel");
    bool destructive = false;
    // A Material Icons glyph before the title (0: none), in its own colour.
    char16_t titleIcon = 0;
    QColor titleIconColor;
    // The third answer's button text (empty: none), and a line under the
    // text that says what it does.
    QString alternativeText;
    QString alternativeNote;
    // Other looks for the two buttons than the accent text and the filled
    // (or destructive) confirm.
    std::optional<dialog_parts::ButtonLook> cancelLook;
    std::optional<dialog_parts::ButtonLook> confirmLook;
  };
  // The result of a dialog ended by the third answer.
  static constexpr int kAlternative = 2;
  using Action = std::function<QCoro::Task<void>()>;

  ConfirmDialog(const Options& options, QWidget* parent);

  void setAction(Action action) { m_action = std::move(action); }

 signals:
  void confirmed();

 public slots:
  void reject() override;

 private:
  void confirm();

  QPushButton* m_cancel;
  QPushButton* m_confirm;
  QPushButton* m_alternative = nullptr;
  Action m_action;
  bool m_busy = false;
};

}  // namespace vantrell
