/*
 * Shows icon-font glyphs in two ways: IconButton sets the glyph as its text and lets the palette
 * colour it, while glyphIcon() paints it into pixmaps for widgets that take a QIcon.
 */
#include "icon_button.h"

#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

#include <QGuiApplication>
#include <QPalette>
#include <QPainter>
#include <QPixmap>

namespace vantrell {

IconButton::IconButton(char16_t glyph, const QString& tooltip, const QString& objectName, QWidget* parent,
                       int glyphPixelSize)
    : QToolButton(parent) {
  setObjectName(objectName);
  setText(icons::glyph(glyph));
  setFont(Theme::iconFont(glyphPixelSize));
  setToolTip(tooltip);
  setAccessibleName(tooltip);
  setAutoRaise(true);
  setCursor(Qt::PointingHandCursor);
  // The margin is 7 pixels a side, so the default glyph size of 22 gives a 36-pixel square.
  setFixedSize(glyphPixelSize + 14, glyphPixelSize + 14);
  // Disabled glyphs must read as off next to enabled ones, not as a lighter shade.
  QPalette dimmed = palette();
  dimmed.setColor(QPalette::Disabled, QPalette::ButtonText, Theme::disabledIcon);
  setPalette(dimmed);
}

namespace {

QPixmap glyphPixmap(char16_t glyph, const QColor& color, int pixelSize, qreal dpr) {
  // The pixmap is sized in device pixels but painted in logical ones: size 20 at a ratio of 2
  // allocates 40 by 40, and the drawing below still uses 20.
  QPixmap pixmap(QSize(pixelSize, pixelSize) * dpr);
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setFont(Theme::iconFont(pixelSize));
  p.setPen(color);
  p.drawText(QRect(0, 0, pixelSize, pixelSize), Qt::AlignCenter, icons::glyph(glyph));
  return pixmap;
}

}  // namespace

QIcon glyphIcon(char16_t glyph, const QColor& color, int pixelSize) {
  // Without an application object there is no ratio to ask for, so 1 is used.
  const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
  QIcon icon;
  icon.addPixmap(glyphPixmap(glyph, color, pixelSize, dpr), QIcon::Normal);
  icon.addPixmap(glyphPixmap(glyph, Theme::muted, pixelSize, dpr), QIcon::Disabled);
  return icon;
}

}  // namespace vantrell
