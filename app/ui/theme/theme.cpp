/*
 * Sets up the look of the whole application and hands out its fonts. apply loads the fonts first,
 * then sets style, palette, default font and style sheet; a repeated call for the same application
 * returns early. The font helpers only name a family, so that family must be registered before
 * text is drawn with it.
 */
#include "theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QStyleFactory>

namespace vantrell {

namespace {

void addFontIfMissing(const QString& family, const QStringList& files) {
  // An installed family wins over the files. A file that fails to load is passed over, and Qt then
  // substitutes another font.
  if (QFontDatabase::families().contains(family)) return;
  for (const QString& file : files) QFontDatabase::addApplicationFont(file);
}

}  // namespace

void Theme::ensureFonts() {
  static bool done = false;
  if (done) return;
  // Set before loading, so the files are tried once per process, even when none is found.
  done = true;
  addFontIfMissing(textFamily, {QStringLiteral("/usr/share/fonts/truetype/lato/Lato-Regular.ttf"),
                                QStringLiteral("/usr/share/fonts/truetype/lato/Lato-Bold.ttf")});
  addFontIfMissing(iconFamily,
                   {QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf")});
}

void Theme::apply(QApplication& app) {
  // Every window instance starts here; the theme is the application's, once.
  if (app.property("vantrellTheme").toBool()) return;
  app.setProperty("vantrellTheme", true);
  ensureFonts();
  app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

  QPalette p;
  p.setColor(QPalette::Window, background);
  p.setColor(QPalette::WindowText, Qt::white);
  p.setColor(QPalette::Base, surface);
  p.setColor(QPalette::AlternateBase, hover);
  p.setColor(QPalette::Text, Qt::white);
  p.setColor(QPalette::Button, surface);
  p.setColor(QPalette::ButtonText, Qt::white);
  p.setColor(QPalette::Highlight, accent);
  p.setColor(QPalette::HighlightedText, Qt::black);
  p.setColor(QPalette::ToolTipBase, surface);
  p.setColor(QPalette::ToolTipText, Qt::white);
  p.setColor(QPalette::PlaceholderText, muted);
  p.setColor(QPalette::Link, accent);
  // The calls above set their colours for every group, disabled included, so these three must come
  // after them.
  p.setColor(QPalette::Disabled, QPalette::Text, muted);
  p.setColor(QPalette::Disabled, QPalette::ButtonText, muted);
  p.setColor(QPalette::Disabled, QPalette::WindowText, muted);
  app.setPalette(p);
  app.setFont(textFont(14));

  // The literals repeat hover, accent, surface and border from theme.h; a change there has to be
  // made here too.
  app.setStyleSheet(QStringLiteral(
      "QPushButton[flat=\"true\"]:hover, QToolButton:hover { background-color: #2A2A2A; }"
      "QCheckBox::indicator:checked { background-color: #BB86FC; }"
      "QToolTip { color: white; background-color: #1E1E1E; border: 1px solid #333333; }"));
}

QFont Theme::textFont(int pixelSize, bool bold) {
  QFont f(textFamily);
  f.setPixelSize(pixelSize);
  f.setBold(bold);
  return f;
}

QFont Theme::iconFont(int pixelSize) {
  QFont f(iconFamily);
  f.setPixelSize(pixelSize);
  // Without this, Qt could fill a code point missing from the icon font with an unrelated glyph
  // from another font.
  f.setStyleStrategy(QFont::NoFontMerging);
  return f;
}

}  // namespace vantrell
