/*
 * Builds the navigation column once, then changes only its title, its entries' state and its
 * width. Clicks leave as toggleRequested and branchRequested without changing the state here, so
 * whoever listens must call setExpanded and setSelectedIndex for the sidebar to follow. The width
 * is written by the animation, through the sidebarWidth property, and by setExpanded directly;
 * setExpanded therefore stops the animation before it sets a new target.
 */
#include "sidebar.h"

#include "nav_item.h"

#include "startup/router.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrell {

Sidebar::Sidebar(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("sidebar"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(Theme::styleSheet(u"#sidebar { background-color: @surface; border-right: 3px solid @border; }"));
  setFixedWidth(kExpandedWidth);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 3, 16);  // 3 px for the border; 16 px under the pinned entry
  column->setSpacing(0);

  auto* header = new QWidget(this);
  header->setObjectName(QStringLiteral("sidebarHeader"));
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(16, 16, 16, 16);
  m_title = new QLabel(QStringLiteral("Vantrell"), header);
  m_title->setObjectName(QStringLiteral("sidebarTitle"));
  m_title->setMinimumWidth(0);
  m_toggle = new QToolButton(header);
  m_toggle->setObjectName(QStringLiteral("sidebarToggle"));
  m_toggle->setText(icons::glyph(icons::sidebarToggle));
  m_toggle->setFont(Theme::iconFont(24));
  m_toggle->setAutoRaise(true);
  m_toggle->setToolTip(QStringLiteral("Toggle sidebar"));
  m_toggle->setAccessibleName(m_toggle->toolTip());
  m_toggle->setCursor(Qt::PointingHandCursor);
  m_toggle->setStyleSheet(Theme::styleSheet(u"QToolButton { color: white; border: none; padding: 4px; }"
                                             "QToolButton:hover { background-color: @hover; border-radius: 4px; }"));
  headerRow->addWidget(m_title);
  headerRow->addWidget(m_toggle);
  column->addWidget(header);
  column->addSpacing(10);

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("sidebarList"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The last part of the selector reaches the list inside the viewport; being transparent, it lets
  // the sidebar's surface colour show behind the entries.
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  auto* list = new QWidget(scroll);
  auto* listColumn = new QVBoxLayout(list);
  listColumn->setContentsMargins(0, 0, 0, 0);
  listColumn->setSpacing(0);
  scroll->setWidget(list);
  column->addWidget(scroll, 1);

  // Entry i stands for branch i. The route is used unchecked, so branchRoot must return one for
  // each index below kBranchCount. Entries start without a parent; the layout that takes them
  // gives them one.
  for (int i = 0; i < Router::kBranchCount; ++i) {
    const Route* route = Router::branchRoot(i);
    auto* item = new NavItem(route->icon, route->title);
    item->setObjectName(QStringLiteral("navItem%1").arg(i));
    connect(item, &NavItem::clicked, this, [this, i] { emit branchRequested(i); });
    m_items.append(item);
    if (i < Router::kBranchCount - 1)  // the last entry is pinned under the list
      listColumn->addWidget(item);
    else
      column->addWidget(item);
  }
  listColumn->addStretch(1);

  connect(m_toggle, &QToolButton::clicked, this, &Sidebar::toggleRequested);

  // The property is looked up by this string at run time, so it must match the Q_PROPERTY name in
  // the header.
  m_animation = new QPropertyAnimation(this, "sidebarWidth", this);
  m_animation->setDuration(kAnimationMs);
  m_animation->setEasingCurve(QEasingCurve::InOutCubic);

  // Comes last, since it uses the entries and the animation made above.
  setExpanded(true, false);
}

QString Sidebar::headerText() const { return m_title->text(); }

void Sidebar::setSidebarWidth(int width) { setFixedWidth(width); }

void Sidebar::setExpanded(bool expanded, bool animate) {
  m_expanded = expanded;
  auto* headerRow = static_cast<QHBoxLayout*>(m_title->parentWidget()->layout());
  if (expanded) {
    m_title->setText(QStringLiteral("Vantrell"));
    m_title->setFont(Theme::textFont(18, true));
    m_title->setStyleSheet(QStringLiteral("color: white;"));
    // Without an alignment the row fills the header, and the stretch gives the title the spare
    // width, which pushes the toggle to the right.
    headerRow->setAlignment(Qt::Alignment());
    headerRow->setStretchFactor(m_title, 1);
  } else {
    m_title->setText(QStringLiteral("VT"));
    m_title->setFont(Theme::textFont(20, true));
    m_title->setStyleSheet(Theme::styleSheet(u"color: @deepPurpleAccent;"));
    headerRow->setStretchFactor(m_title, 0);
    headerRow->setAlignment(Qt::AlignCenter);
  }
  for (NavItem* item : std::as_const(m_items)) item->setExpanded(expanded);

  const int target = expanded ? kExpandedWidth : kCollapsedWidth;
  // A change during an animation starts from the width reached so far: collapsing at 180 px runs
  // from 180 to 105 and does not jump back to 260 first.
  m_animation->stop();
  if (animate && width() != target) {
    m_animation->setStartValue(width());
    m_animation->setEndValue(target);
    m_animation->start();
  } else {
    setFixedWidth(target);
  }
}

// An index no entry has, such as -1, leaves them all unselected.
void Sidebar::setSelectedIndex(int index) {
  for (int i = 0; i < m_items.size(); ++i) m_items[i]->setSelected(i == index);
}

}  // namespace vantrell
