#pragma once

#include <QChar>
#include <QString>

namespace vantrell::icons {

// Code points of the Material Icons font. The pages' own icons are kept
// with their routes (startup/router.cpp).
inline QString glyph(char16_t codePoint) { return QString(QChar(codePoint)); }

inline constexpr char16_t sidebarToggle = 0xE5D2;  // menu

// Workflow header
inline constexpr char16_t add = 0xE145;          // add
inline constexpr char16_t workflow = 0xE97A;     // account_tree
inline constexpr char16_t rename = 0xE3C9;       // edit
inline constexpr char16_t save = 0xE161;         // save
inline constexpr char16_t remove = 0xE872;       // delete
inline constexpr char16_t exportFile = 0xF090;   // download
inline constexpr char16_t importFile = 0xF09B;   // upload
inline constexpr char16_t warning = 0xF083;      // warning_amber
inline constexpr char16_t reload = 0xE5D5;       // refresh
inline constexpr char16_t play = 0xE037;         // play_arrow
inline constexpr char16_t fitToView = 0xEA10;    // fit_screen
inline constexpr char16_t runHistory = 0xE889;   // history
inline constexpr char16_t error = 0xE000;        // error

}  // namespace vantrell::icons
