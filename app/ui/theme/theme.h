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
