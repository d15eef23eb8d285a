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
