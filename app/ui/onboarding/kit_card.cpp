/*
 * Builds a card of labels from a model kit and leads mouse, keyboard and assistive input into
 * choose(), which emits the kit's key. The first card constructed also registers the accessibility
 * factory through which Qt gets a button interface for a card. Hover and focus handlers set no
 * colours themselves: they call restyle(), which works out the border from the current state. The
 * object name set in the constructor ties the look together, because the style sheet picks out the
 * card by that name.
 */
#include "kit_card.h"

#include "ui/theme/theme.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <mutex>

namespace vantrell {

namespace {

// What assistive technology sees of a card: a button whose press chooses the
// kit, as a click does. A plain frame would offer no action at all.
class KitCardAccessible : public QAccessibleWidget {
 public:
  explicit KitCardAccessible(KitCard* card) : QAccessibleWidget(card, QAccessible::Button) {}

  // A disabled card leaves out the press action but still reports what the base class offers.
  QStringList actionNames() const override {
    QStringList names;
    if (widget()->isEnabled()) names << pressAction();
    return names + QAccessibleWidget::actionNames();
  }

  void doAction(const QString& action) override {
    if (action == pressAction()) {
      // A press on a disabled card ends here without choosing, even if a client kept the action
      // name from when the card was enabled.
      if (widget()->isEnabled()) static_cast<KitCard*>(widget())->choose();
      return;
    }
    QAccessibleWidget::doAction(action);
  }
};

// Returning nullptr lets Qt go on to other factories and its own interfaces. The class name is
// compared first, which is what makes the static_cast to KitCard valid.
QAccessibleInterface* kitCardFactory(const QString& className, QObject* object) {
  if (className == QLatin1String(KitCard::staticMetaObject.className()) && object && object->isWidgetType())
    return new KitCardAccessible(static_cast<KitCard*>(object));
  return nullptr;
}

}  // namespace

KitCard::KitCard(const ModelKit& kit, QWidget* parent) : QFrame(parent), m_key(kit.key) {
  static std::once_flag installed;
  std::call_once(installed, [] { QAccessible::installFactory(kitCardFactory); });
  // restyle() uses this name as its selector, so it must be set before the call at the end and the
  // key must be usable in a style sheet id.
  setObjectName(QStringLiteral("onboardingKit_") + kit.key);
  setAccessibleName(kit.title);
  setAccessibleDescription(kit.description);
  setFixedWidth(300);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(0);

  auto* title = new QLabel(kit.title, this);
  title->setObjectName(QStringLiteral("kitTitle"));
  title->setFont(Theme::textFont(18, true));
  title->setStyleSheet(QStringLiteral("color: white; border: none; background: transparent;"));
  column->addWidget(title);
  column->addSpacing(12);

  // The line height needs rich text, so the description is escaped first: "4 < 8" becomes "4 &lt;
  // 8" and shows as written instead of being read as a tag.
  auto* description = new QLabel(this);
  description->setObjectName(QStringLiteral("kitDescription"));
  description->setWordWrap(true);
  description->setTextFormat(Qt::RichText);
  description->setText(QStringLiteral("<div style=\"line-height: 140%;\">") + kit.description.toHtmlEscaped() +
                       QStringLiteral("</div>"));
  description->setFont(Theme::textFont(13));
  description->setStyleSheet(Theme::styleSheet(u"color: @muted; border: none; background: transparent;"));
  column->addWidget(description);
  // Takes up spare height, so the divider and contents stay at the bottom when the row makes the
  // card taller than its text.
  column->addStretch(1);
  column->addSpacing(16);

  auto* divider = new QFrame(this);
  divider->setFixedHeight(1);
  divider->setStyleSheet(QStringLiteral("background-color: rgba(255, 255, 255, 31); border: none;"));
  column->addWidget(divider);
  column->addSpacing(16);

  auto* contains = new QLabel(QStringLiteral("CONTAINS:"), this);
  QFont small = Theme::textFont(10, true);
  contains->setFont(small);
  contains->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 138); border: none; background: transparent;"));
  column->addWidget(contains);
  column->addSpacing(8);

  auto* contents = new QLabel(kit.contents, this);
  contents->setObjectName(QStringLiteral("kitContents"));
  contents->setTextFormat(Qt::PlainText);
  QFont medium = Theme::textFont(13);
  medium.setWeight(QFont::Medium);
  contents->setFont(medium);
  contents->setStyleSheet(QStringLiteral("color: %1; border: none; background: transparent;")
                              .arg(Theme::deepPurpleAccent.name()));
  column->addWidget(contents);
  restyle();
}

void KitCard::choose() { emit chosen(m_key); }

// Releasing outside cancels the click: at x = 310 on the 300 wide card nothing is chosen. The base
// handler still runs after choose(), so a receiver of chosen() must not delete the card directly.
void KitCard::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) choose();
  QFrame::mouseReleaseEvent(event);
}

void KitCard::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
    choose();
    return;
  }
  QFrame::keyPressEvent(event);
}

void KitCard::enterEvent(QEnterEvent* event) {
  m_hovered = true;
  restyle();
  QFrame::enterEvent(event);
}

void KitCard::leaveEvent(QEvent* event) {
  m_hovered = false;
  restyle();
  QFrame::leaveEvent(event);
}

// Qt has already moved the focus when this arrives, so restyle() can ask hasFocus() and no flag is
// kept as for hovering.
void KitCard::focusInEvent(QFocusEvent* event) {
  restyle();
  QFrame::focusInEvent(event);
}

void KitCard::focusOutEvent(QFocusEvent* event) {
  restyle();
  QFrame::focusOutEvent(event);
}

void KitCard::restyle() {
  // The resting border is the card's own; hover and focus light it up so a
  // keyboard user sees which kit Enter would choose.
  const QString border = hasFocus() ? Theme::deepPurpleAccent.name()
                         : m_hovered ? QStringLiteral("rgba(255, 255, 255, 64)")
                                     : QStringLiteral("rgba(255, 255, 255, 26)");
  // QLabel is a QFrame too, so a selector without the object name would give the labels inside the
  // card its border as well. Focus wins over hover when both apply.
  setStyleSheet(Theme::styleSheet(u"QFrame#%1 { background-color: @surface; border: 1px solid %2; border-radius: 16px; }")
                    .arg(objectName(), border));
}

}  // namespace vantrell
