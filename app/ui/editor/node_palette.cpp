#include "node_palette.h"

namespace vantrell {

char16_t nodeIcon(const QString&) { return 0xEB3F; }

QColor nodeColor(const QString&) { return QColor(0xFF448AFF); }

QColor portColor(DataType) { return QColor(0xFF9E9E9E); }

}  // namespace vantrell
