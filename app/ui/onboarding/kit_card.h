#pragma once

#include "models/model_kit.h"

#include <QFrame>

namespace vantrell {

// One model kit on the setup's choice page: title, description, and the
// models it contains. Clicking it, Enter or Space while it has the focus, or
// assistive technology's press action chooses the kit.
class KitCard : public QFrame {
  Q_OBJECT
 public:
  explicit KitCard(const ModelKit& kit, QWidget* parent = nullptr);

  const QString& key() const { return m_key; }
  // What a click does.
  void choose();

 signals:
  void chosen(const QString& key);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void restyle();

  QString m_key;
  bool m_hovered = false;
};

}  // namespace vantrell
