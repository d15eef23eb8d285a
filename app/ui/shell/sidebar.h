#pragma once

#include <QFrame>
#include <QList>

class QLabel;
class QPropertyAnimation;
class QToolButton;

namespace vantrell {

class NavItem;

// The collapsible navigation column of the main window: header with the
// product name and the toggle, entries 0-4 in a scrollable list, entry 5
// pinned at the bottom. Its width animates between the two states.
class Sidebar : public QFrame {
  Q_OBJECT
  Q_PROPERTY(int sidebarWidth READ sidebarWidth WRITE setSidebarWidth)
 public:
  static constexpr int kExpandedWidth = 260;
  static constexpr int kCollapsedWidth = 105;
  static constexpr int kAnimationMs = 250;

  explicit Sidebar(QWidget* parent = nullptr);

  void setExpanded(bool expanded, bool animate = true);
  bool isExpanded() const { return m_expanded; }
  void setSelectedIndex(int index);

  const QList<NavItem*>& items() const { return m_items; }
  QToolButton* toggleButton() const { return m_toggle; }
  QString headerText() const;

  int sidebarWidth() const { return width(); }
  void setSidebarWidth(int width);

 signals:
  void toggleRequested();
  void branchRequested(int index);

 private:
  QLabel* m_title;
  QToolButton* m_toggle;
  QList<NavItem*> m_items;
  QPropertyAnimation* m_animation;
  bool m_expanded = true;
};

}  // namespace vantrell
