#pragma once

#include <QWidget>

class QLabel;

namespace vantrell {

// One sidebar entry: icon and, while the sidebar is expanded, its label. A
// click anywhere on the row selects the entry's branch.
class NavItem : public QWidget {
  Q_OBJECT
 public:
  NavItem(char16_t icon, const QString& label, QWidget* parent = nullptr);

  void setExpanded(bool expanded);
  void setSelected(bool selected);
  bool isSelected() const { return m_selected; }
  QString label() const;
  bool labelVisible() const;

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();

  QLabel* m_icon;
  QLabel* m_label;
  bool m_expanded = true;
  bool m_selected = false;
  bool m_pressed = false;
};

}  // namespace vantrell
