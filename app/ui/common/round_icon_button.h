#pragma once

#include "ui/common/icon_button.h"

#include <QColor>

namespace vantrell {

// A glyph button on a round ground that shows only under the pointer or the
// focus: the send, search, attach and shelf buttons of the pages.
class RoundIconButton : public IconButton {
  Q_OBJECT
 public:
  struct Look {
    int diameter = 36;
    QColor color;
    // The round ground under the pointer or the focus.
    QColor hover;
    // The glyph's colour while disabled; invalid: the same as enabled.
    QColor disabled;
    int padding = 0;
  };

  RoundIconButton(char16_t glyph, const QString& tooltip, const QString& objectName, const Look& look,
                  QWidget* parent = nullptr);

  // For a button whose glyph changes colour with the state it shows.
  void setColor(const QColor& color);

 private:
  void restyle();

  Look m_look;
};

}  // namespace vantrell
