#include "toggle_switch.h"

#include "ui/theme/theme.h"

#include <QAccessibleWidget>
#include <QPainter>

#include <mutex>

namespace vantrell {

namespace {

// What assistive technology sees of a switch: a check box whose toggle (and
// press) action is a click. Qt's own interface for buttons toggles a
// checkable button without clicking it, so a switch that acts on clicked()
// would show the new state and do nothing.
class ToggleSwitchAccessible : public QAccessibleWidget {
 public:
  explicit ToggleSwitchAccessible(ToggleSwitch* w) : QAccessibleWidget(w, QAccessible::CheckBox) {}

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    s.checked = toggle()->isChecked();
    return s;
  }

  QStringList actionNames() const override {
    QStringList names;
    if (widget()->isEnabled()) names << toggleAction() << pressAction();
    return names + QAccessibleWidget::actionNames();
  }

  void doAction(const QString& action) override {
    if (action == toggleAction() || action == pressAction()) {
      // click() does nothing on a disabled switch, as a pointer click does.
      toggle()->click();
      return;
    }
    QAccessibleWidget::doAction(action);
  }

 private:
  ToggleSwitch* toggle() const { return static_cast<ToggleSwitch*>(widget()); }
};

QAccessibleInterface* switchFactory(const QString& className, QObject* object) {
  if (className == QLatin1String(ToggleSwitch::staticMetaObject.className()) && object && object->isWidgetType())
    return new ToggleSwitchAccessible(static_cast<ToggleSwitch*>(object));
  return nullptr;
}

}  // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
  static std::once_flag installed;
  std::call_once(installed, [] { QAccessible::installFactory(switchFactory); });
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setFixedSize(sizeHint());
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(rect()).adjusted(1, 3, -1, -3);
  const qreal knob = height() - 4;
  QColor trackColour = isChecked() ? Theme::accent : Theme::trackOff;
  QColor knobColour = isChecked() ? QColor(Qt::white) : Theme::softText;
  if (!isEnabled()) {
    trackColour = Theme::raised;
    knobColour = Theme::knobDisabled;
  }
  p.setPen(Qt::NoPen);
  p.setBrush(trackColour);
  p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  const qreal x = isChecked() ? width() - knob - 2 : 2;
  p.setBrush(knobColour);
  p.drawEllipse(QRectF(x, 2, knob, knob));
  if (hasFocus()) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Theme::accent.lighter(130), 1));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
  }
}

}  // namespace vantrell
