#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace vantrell {

// A titled prompt for one line of text: the field comes prefilled and
// focused; the confirm button, or Enter in the field, hands the text over
// with submitted() and closes the dialog at once. Opened with open() (it
// deletes itself when closed), so nothing waits for the user.
class TextInputDialog : public QDialog {
  Q_OBJECT
 public:
  struct Options {
    QString title;
    QString text;
    QString confirmText = QStringLiteral("Save");
    QString cancelText = QStringLiteral("Cancel");
    QString placeholder;
    // Confirming an empty field does nothing (the dialog stays).
    bool requireText = false;
  };

  TextInputDialog(const Options& options, QWidget* parent);

  QLineEdit* field() const { return m_field; }

 signals:
  void submitted(const QString& text);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void submit();

  QLineEdit* m_field;
  QPushButton* m_confirm;
  bool m_submitted = false;
  bool m_requireText = false;
};

}  // namespace vantrell
