#pragma once

#include <QColor>
#include <QIcon>
#include <QToolButton>

namespace vantrell {

// A borderless button that shows one Material Icons glyph. Its tooltip is
// also its accessible name: the glyph alone says nothing to a screen reader.
class IconButton : public QToolButton {
  Q_OBJECT
 public:
  IconButton(char16_t glyph, const QString& tooltip, const QString& objectName, QWidget* parent = nullptr,
             int glyphPixelSize = 22);
};

// A glyph as an icon, for buttons that show text beside it: drawn in `color`,
// and in the theme's muted grey when the button is disabled.
QIcon glyphIcon(char16_t glyph, const QColor& color, int pixelSize);

}  // namespace vantrell
