#pragma once

#include <QAbstractButton>

namespace vantrell {

// An on/off switch: a checkable button drawn as a track with a sliding knob.
// clicked(bool) and toggled(bool) work as for any checkable button; setting
// the state from code emits no clicked(). Assistive technology's toggle
// action is a click too.
class ToggleSwitch : public QAbstractButton {
  Q_OBJECT
 public:
  explicit ToggleSwitch(QWidget* parent = nullptr);

  QSize sizeHint() const override { return {40, 22}; }

 protected:
  void paintEvent(QPaintEvent*) override;
};

}  // namespace vantrell
