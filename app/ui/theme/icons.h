#pragma once

#include <QChar>
#include <QString>

namespace vantrell::icons {

// Code points of the Material Icons font.
inline QString glyph(char16_t codePoint) { return QString(QChar(codePoint)); }

inline constexpr char16_t sidebarToggle = 0xE5D2;  // menu
inline constexpr char16_t dashboard = 0xE871;      // dashboard
inline constexpr char16_t conversations = 0xE0B7;  // chat
inline constexpr char16_t knowledgeBase = 0xE02F;  // library_books
inline constexpr char16_t workflows = 0xE97A;      // account_tree
inline constexpr char16_t trainer = 0xE80C;        // school
inline constexpr char16_t settings = 0xE8B8;       // settings

}  // namespace vantrell::icons
