/*
 * Draws a sidebar row in two layers: the button paints the selection ground and focus frame, and
 * two child labels paint the icon and text above it. The setters store a flag and call refresh,
 * which carries both flags over to the children and schedules a repaint. The click signal is the
 * button's own and does not select the row; that takes a call to setSelected.
 */
#include "nav_item.h"

#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace vantrell {

namespace {

// A label that elides its text instead of growing the row ("fading when cut").
class ElidedLabel : public QLabel {
 public:
  using QLabel::QLabel;
  // A minimum width of zero lets the layout squeeze the label below its text width; QLabel's own
  // minimum would hold the row open.
  QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(palette().color(foregroundRole()));
    p.setFont(font());
    // Cut at paint time to the current width, so text() keeps the full string for label().
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width());
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, shown);
  }
};

}  // namespace

NavItem::NavItem(char16_t icon, const QString& label, QWidget* parent) : QAbstractButton(parent) {
  setText(label);  // the accessible name; the label child draws it
  // Tab reaches it; a click selects without leaving a focus frame behind.
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(20, 12, 20, 12);
  layout->setSpacing(15);
  m_icon = new QLabel(icons::glyph(icon), this);
  m_icon->setObjectName(QStringLiteral("navIcon"));
  m_icon->setFont(Theme::iconFont(24));
  m_icon->setFixedSize(24, 24);
  m_icon->setAlignment(Qt::AlignCenter);
  m_label = new ElidedLabel(label, this);
  m_label->setObjectName(QStringLiteral("navLabel"));
  layout->addWidget(m_icon);
  layout->addWidget(m_label, 1);
  refresh();
}

QString NavItem::label() const { return m_label->text(); }
// Asks whether the label would show if the row did, so the answer also holds before the window is
// shown.
bool NavItem::labelVisible() const { return m_label->isVisibleTo(this); }

void NavItem::setExpanded(bool expanded) {
  m_expanded = expanded;
  refresh();
}

void NavItem::setSelected(bool selected) {
  m_selected = selected;
  refresh();
}

void NavItem::refresh() {
  auto* layout = static_cast<QHBoxLayout*>(this->layout());
  m_label->setVisible(m_expanded);
  // A hidden label takes no room in the layout, which leaves the whole row for the icon to be
  // centred in.
  layout->setAlignment(m_icon, m_expanded ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
  if (m_expanded)
    layout->setStretchFactor(m_label, 1);
  QPalette ip = m_icon->palette();
  ip.setColor(QPalette::WindowText, m_selected ? Theme::deepPurpleAccent : Theme::muted);
  m_icon->setPalette(ip);
  QPalette lp = m_label->palette();
  lp.setColor(QPalette::WindowText, m_selected ? QColor(Qt::white) : Theme::muted);
  m_label->setPalette(lp);
  m_label->setFont(Theme::textFont(14, m_selected));
  update();
}

void NavItem::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (m_selected) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 26));  // white at 10 %
    p.drawRect(rect());
  }
  // The half-pixel inset puts the 1 px pen on whole pixels inside the row, where it is neither
  // blurred nor clipped.
  if (hasFocus() && focusPolicy() != Qt::NoFocus) {
    p.setPen(QPen(Theme::deepPurpleAccent, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  }
}

}  // namespace vantrell
