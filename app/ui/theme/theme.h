#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QApplication;

namespace vantrell {

// The single dark theme, used whatever the desktop's appearance.
class Theme {
 public:
  static inline const QColor background{0x12, 0x12, 0x12};
  static inline const QColor surface{0x1E, 0x1E, 0x1E};
  static inline const QColor border{0x33, 0x33, 0x33};
  static inline const QColor accent{0xBB, 0x86, 0xFC};
  static inline const QColor hover{0x2A, 0x2A, 0x2A};
  static inline const QColor deepPurpleAccent{0x7C, 0x4D, 0xFF};
  static inline const QColor muted{0x9E, 0x9E, 0x9E};
  // The accent tones of the tool pages (Material's A200 shades).
  static inline const QColor orangeAccent{0xFF, 0xAB, 0x40};
  static inline const QColor blueAccent{0x44, 0x8A, 0xFF};
  static inline const QColor greenAccent{0x69, 0xF0, 0xAE};
  static inline const QColor redAccent{0xFF, 0x52, 0x52};
  // Panels of the tool pages: a lighter ground with a darker grey line.
  static inline const QColor panelBorder{0x42, 0x42, 0x42};
  static inline const QColor field{0x2A, 0x2A, 0x2A};
  // White at a share of opacity, for the secondary texts.
  static QColor white(double opacity) { return QColor(255, 255, 255, int(opacity * 255 + 0.5)); }

  // Greys between the grounds and the texts.
  static inline const QColor inputBar{0x16, 0x16, 0x16};
  static inline const QColor control{0x2C, 0x2C, 0x2C};       // settings' choice lists
  static inline const QColor raised{0x3A, 0x3A, 0x3A};        // disabled fills, slider tracks, picked rows
  static inline const QColor divider{0x44, 0x44, 0x44};       // field outlines and separators
  static inline const QColor disabledGlyph{0x4A, 0x4A, 0x4A};
  static inline const QColor subtle{0x55, 0x55, 0x55};        // focus rings and glyphs that should barely show
  static inline const QColor disabledIcon{0x5C, 0x5C, 0x5C};
  static inline const QColor dimText{0x75, 0x75, 0x75};
  static inline const QColor disabledText{0x77, 0x77, 0x77};
  static inline const QColor disabledLabel{0x88, 0x88, 0x88};
  static inline const QColor softText{0xBD, 0xBD, 0xBD};
  static inline const QColor light{0xE0, 0xE0, 0xE0};

  // Hover shades of the accents.
  static inline const QColor accentHover{0xC9, 0xA0, 0xFD};
  static inline const QColor accentHoverGround{0x33, 0x26, 0x4A};
  static inline const QColor pickedGround{0x3A, 0x2F, 0x5C};  // a chosen row or a pressed toggle
  static inline const QColor deepPurpleHover{0x8C, 0x63, 0xFF};
  static inline const QColor headerButtonHover{0x8E, 0x65, 0xFF};
  static inline const QColor builderButtonHover{0x8C, 0x62, 0xFF};

  // Warnings, errors and confirmations.
  static inline const QColor dangerHover{0x3A, 0x1F, 0x1F};   // ground of a hovered delete button
  static inline const QColor danger{0xD3, 0x2F, 0x2F};        // a destructive button
  static inline const QColor errorText{0xEF, 0x53, 0x50};
  static inline const QColor warningText{0xFF, 0xB7, 0x4D};
  static inline const QColor errorNotice{0xC6, 0x28, 0x28};
  static inline const QColor successNotice{0x2E, 0x7D, 0x32};
  static inline const QColor engineNoticeGround{0x2A, 0x1F, 0x14};
  static inline const QColor engineNoticeBorder{0x8D, 0x6E, 0x63};
  static inline const QColor green{0x4C, 0xAF, 0x50};         // success marks and info lines
  static inline const QColor red{0xF4, 0x43, 0x36};           // listening mark and error lines
  static inline const QColor warningGlyph{0xFF, 0xA7, 0x26};
  static inline const QColor errorOnBand{0xFF, 0xCD, 0xD2};   // a light red that reads on a card's dark band

  // The canvas: node kinds, ports and states.
  static inline const QColor tealAccent{0x00, 0x96, 0x88};
  static inline const QColor deepOrangeAccent{0xFF, 0x6E, 0x40};
  static inline const QColor blueGrey{0x60, 0x7D, 0x8B};
  static inline const QColor blueGreyLight{0x90, 0xA4, 0xAE};
  static inline const QColor lightBlueAccent{0x40, 0xC4, 0xFF};
  static inline const QColor purpleAccent{0xE0, 0x40, 0xFB};
  static inline const QColor running{0xFF, 0xFF, 0x00};
  static inline const QColor dotBorder{0x10, 0x10, 0x10};

  // Switches.
  static inline const QColor trackOff{0x5A, 0x5A, 0x5A};
  static inline const QColor knobDisabled{0x6E, 0x6E, 0x6E};

  // Message bubbles and their text.
  static inline const QColor deepest{0x0B, 0x0B, 0x0B};      // code blocks and the log panel
  static inline const QColor sourceBox{0x1A, 0x1A, 0x1A};
  static inline const QColor bubbleDark{0x24, 0x24, 0x24};
  static inline const QColor link{0x82, 0xB1, 0xFF};
  static inline const QColor linkOnAccent{0x31, 0x1B, 0x92};
  static inline const QColor inlineCodeOnAccent{0x1B, 0x5E, 0x20};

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

  static QFont textFont(int pixelSize, bool bold = false);
  static QFont iconFont(int pixelSize);
};

}  // namespace vantrell
