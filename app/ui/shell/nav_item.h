#pragma once

#include <QAbstractButton>

class QLabel;

namespace vantrell {

// One sidebar entry: icon and, while the sidebar is expanded, its label. A
// click anywhere on the row selects the entry's branch. A button underneath,
// so that the keyboard reaches it and assistive technology sees a named
// control with a press action, also when the label is hidden.
class NavItem : public QAbstractButton {
  Q_OBJECT
 public:
  NavItem(char16_t icon, const QString& label, QWidget* parent = nullptr);

  void setExpanded(bool expanded);
  void setSelected(bool selected);
  bool isSelected() const { return m_selected; }
  QString label() const;
  bool labelVisible() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();

  QLabel* m_icon;
  QLabel* m_label;
  bool m_expanded = true;
  bool m_selected = false;
};

}  // namespace vantrell
