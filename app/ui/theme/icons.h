#pragma once

#include <QChar>
#include <QString>

namespace vantrell::icons {

// Code points of the Material Icons font. The pages' own icons are kept
// with their routes (startup/router.cpp).
inline QString glyph(char16_t codePoint) { return QString(QChar(codePoint)); }

inline constexpr char16_t sidebarToggle = 0xE5D2;  // menu

}  // namespace vantrell::icons
