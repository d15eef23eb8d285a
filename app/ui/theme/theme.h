#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QApplication;
class QWidget;

namespace vantrell {

// The single dark theme, used whatever the desktop's appearance.
class Theme {
 public:
  // The named colours, one to a line of theme_colours.h.
#define VANTRELL_THEME_COLOUR(name, rgb) static inline const QColor name{QRgb(rgb)};
#include "theme_colours.h"
#undef VANTRELL_THEME_COLOUR

  // White at a share of opacity, for the secondary texts.
  static QColor white(double opacity) { return QColor(255, 255, 255, int(opacity * 255 + 0.5)); }

  // A theme colour at another opacity (0-255).
  static QColor withAlpha(QColor colour, int alpha) {
    colour.setAlpha(alpha);
    return colour;
  }

  // A colour as a style sheet writes it: #rrggbb when opaque, rgba() with
  // its alpha otherwise (a style sheet reads eight hex digits as #AARRGGBB,
  // unlike CSS, so they are never written).
  static QString css(const QColor& colour);
  // A style sheet whose @name tokens name the theme's colours, e.g.
  // "background: @surface;". An unknown name is a programming error and
  // stops the program at once, so a misspelt token cannot ship unnoticed.
  static QString styleSheet(QStringView sheet);
  static QString styleSheet(const char* sheet) { return styleSheet(QString::fromUtf8(sheet)); }

  static inline const QString textFamily = QStringLiteral("Lato");
  static inline const QString iconFamily = QStringLiteral("Material Icons");

  // Loads the text and icon fonts where the system has not registered them.
  static void ensureFonts();
  // Palette, style and default font of the whole application.
  static void apply(QApplication& app);

  // Gives the widget a ground of its own in this colour, filled behind its
  // children (its palette's window colour; autoFillBackground).
  static void fillGround(QWidget& widget, const QColor& colour);

  static QFont textFont(int pixelSize, bool bold = false);
  static QFont iconFont(int pixelSize);
};

}  // namespace vantrell
