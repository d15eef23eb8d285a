/*
 * Turns the colour list into the application's look. The same list feeds the palette, through the
 * Theme constants, and the style sheets, through a name table that styleSheet uses to replace
 * @name tokens. apply sets up fonts, style, palette and the global sheet once per application,
 * while widgets call styleSheet, textFont and iconFont for their own parts.
 */
#include "theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHash>
#include <QPalette>
#include <QStyleFactory>
#include <QWidget>

namespace vantrell {

namespace {

// The check is by family, so a single registered face is enough to skip all the files.
void addFontIfMissing(const QString& family, const QStringList& files) {
  if (QFontDatabase::families().contains(family)) return;
  for (const QString& file : files) QFontDatabase::addApplicationFont(file);
}

// Including the list with this macro turns each line into a pair such as "surface" and
// Theme::surface. The table is built on the first call and then shared.
const QHash<QString, QColor>& namedColours() {
  static const QHash<QString, QColor> table{
#define VANTRELL_THEME_COLOUR(name, rgb) {QStringLiteral(#name), Theme::name},
#include "theme_colours.h"
#undef VANTRELL_THEME_COLOUR
  };
  return table;
}

bool isNameChar(QChar c) { return c.isLetterOrNumber(); }

}  // namespace

QString Theme::css(const QColor& colour) {
  if (colour.alpha() == 255) return colour.name();
  // Alpha is written as 0-255, not as a fraction: surface at alpha 128 gives rgba(30, 30, 30,
  // 128).
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(colour.red())
      .arg(colour.green())
      .arg(colour.blue())
      .arg(colour.alpha());
}

QString Theme::styleSheet(QStringView sheet) {
  QString out;
  out.reserve(sheet.size() + 32);
  qsizetype i = 0;
  while (i < sheet.size()) {
    const QChar c = sheet[i];
    // An @ at the end of the text or before anything but a letter is copied as it stands. The
    // length test must come before the look at the next character.
    if (c != u'@' || i + 1 >= sheet.size() || !sheet[i + 1].isLetter()) {
      out += c;
      ++i;
      continue;
    }
    // The name runs over letters and digits, so a hyphen or underscore ends it. For "@hover;" at i
    // = 0, end stops at 6 and the name is the 5 characters between.
    qsizetype end = i + 1;
    while (end < sheet.size() && isNameChar(sheet[end])) ++end;
    const QString name = sheet.mid(i + 1, end - i - 1).toString();
    const auto found = namedColours().constFind(name);
    if (found == namedColours().constEnd()) qFatal("style sheet names no theme colour: @%s", qPrintable(name));
    out += css(*found);
    i = end;
  }
  return out;
}

void Theme::ensureFonts() {
  static bool done = false;
  if (done) return;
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
  // The style goes in before the palette, because setStyle can reset the palette.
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
  // setColor without a group writes the disabled group too, so these three must follow the general
  // colours or they would be overwritten.
  p.setColor(QPalette::Disabled, QPalette::Text, muted);
  p.setColor(QPalette::Disabled, QPalette::ButtonText, muted);
  p.setColor(QPalette::Disabled, QPalette::WindowText, muted);
  app.setPalette(p);
  app.setFont(textFont(14));

  app.setStyleSheet(styleSheet(
      u"QPushButton[flat=\"true\"]:hover, QToolButton:hover { background-color: @hover; }"
      u"QCheckBox::indicator:checked { background-color: @accent; }"
      u"QToolTip { color: white; background-color: @surface; border: 1px solid @border; }"));
}

// Child widgets inherit the palette colour, but paint it only if they fill their own background.
void Theme::fillGround(QWidget& widget, const QColor& colour) {
  widget.setAutoFillBackground(true);
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Window, colour);
  widget.setPalette(palette);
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
  // Without merging, a code point the icon font lacks is not drawn with a look-alike from some
  // other font.
  f.setStyleStrategy(QFont::NoFontMerging);
  return f;
}

}  // namespace vantrell
