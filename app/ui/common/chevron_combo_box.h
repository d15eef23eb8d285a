#pragma once

#include <QComboBox>

namespace vantrell {

// A drop-down whose chevron is a glyph of the icon font drawn over the
// drop-down area, which style sheets leave empty: no image file to ship.
// Style sheets given to it should hide the arrow ("QComboBox::down-arrow
// { image: none; }"); dropDownStyle() gives the rules for that.
class ChevronComboBox : public QComboBox {
  Q_OBJECT
 public:
  using QComboBox::QComboBox;

  static QString dropDownStyle() {
    return QStringLiteral("QComboBox::drop-down { border: none; background: transparent; width: 28px; }"
                          "QComboBox::down-arrow { image: none; }");
  }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace vantrell
