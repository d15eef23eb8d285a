#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace vantrell {

// A label in the given font and colour on a transparent ground, the way
// every page writes its texts.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);
// The same in the text font at pixelSize.
QLabel* textLabel(const QString& text, const QColor& colour, int pixelSize, bool bold, QWidget* parent);

}  // namespace vantrell
