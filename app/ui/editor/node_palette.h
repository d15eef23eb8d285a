#pragma once

#include "workflow/graph/data_type.h"

#include <QColor>
#include <QString>

namespace vantrell {

// The look of node types and ports on the canvas and in the picker.

// Material Icons code point of a node type's icon on its card; types outside
// the catalog get the curly braces.
char16_t nodeIcon(const QString& type);
// The icon of a type's entry in the node picker: the card's, but for the mail
// trigger, whose card shows a second envelope.
char16_t pickerIcon(const QString& type);
// A node type's colour; types outside the catalog get the logic blue.
QColor nodeColor(const QString& type);
// A port dot's colour by the port's data type.
QColor portColor(DataType type);

}  // namespace vantrell
