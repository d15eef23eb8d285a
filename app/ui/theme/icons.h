#pragma once

#include <QChar>
#include <QString>

namespace vantrell::icons {

// Code points of the Material Icons font, the one table of the screens'
// glyphs. The pages' own icons are kept with their routes (startup/router.cpp).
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

// Shared glyphs
inline constexpr char16_t close = 0xE5CD;           // close
inline constexpr char16_t link = 0xE157;            // link
inline constexpr char16_t arrowForward = 0xE5C8;    // arrow_forward
inline constexpr char16_t arrowBack = 0xE5C4;       // arrow_back
inline constexpr char16_t dropDown = 0xE5C5;        // arrow_drop_down
inline constexpr char16_t expandMore = 0xE5CF;      // expand_more
inline constexpr char16_t expandLess = 0xE5CE;      // expand_less
inline constexpr char16_t search = 0xE8B6;          // search (a magnifier)
inline constexpr char16_t searchOff = 0xEA76;       // search_off
inline constexpr char16_t send = 0xE163;            // send
inline constexpr char16_t stop = 0xE047;            // stop
inline constexpr char16_t copy = 0xE14D;            // content_copy
inline constexpr char16_t attach = 0xE226;          // attach_file
inline constexpr char16_t warningFilled = 0xE002;   // warning
inline constexpr char16_t mic = 0xE029;             // mic
inline constexpr char16_t micNone = 0xE02A;         // mic_none
inline constexpr char16_t clearAll = 0xE0B8;        // clear_all
inline constexpr char16_t cleaning = 0xF0FF;        // cleaning_services
inline constexpr char16_t deleteOutline = 0xE92E;   // delete_outline
inline constexpr char16_t deleteSweep = 0xE16C;     // delete_sweep
inline constexpr char16_t document = 0xE873;        // description (a document page)
inline constexpr char16_t folder = 0xE2C7;          // folder
inline constexpr char16_t folderOpen = 0xE2C8;      // folder_open
inline constexpr char16_t newFolder = 0xE2CC;       // create_new_folder
inline constexpr char16_t collection = 0xE02F;      // library_books
inline constexpr char16_t uploadFile = 0xE9FC;      // upload_file
inline constexpr char16_t fileUpload = 0xE2C6;      // file_upload (the installed font has no glyph at U+E13C)
inline constexpr char16_t recipe = 0xE245;          // the recipe dialog's title
inline constexpr char16_t sparkles = 0xE65F;        // auto_awesome
inline constexpr char16_t checkCircle = 0xE86C;     // check_circle
inline constexpr char16_t pauseCircle = 0xE035;     // pause_circle_filled
inline constexpr char16_t dataset = 0xF8EE;         // dataset
inline constexpr char16_t robot = 0xF06C;           // smart_toy
inline constexpr char16_t manageSearch = 0xF02F;    // manage_search

// Node kinds on the canvas and in the picker
inline constexpr char16_t schedule = 0xE8B5;        // schedule (a clock)
inline constexpr char16_t mailOutline = 0xE0E1;     // mail_outline
inline constexpr char16_t markAsUnread = 0xE9BC;    // mark_as_unread
inline constexpr char16_t callSplit = 0xE0B6;       // call_split (a forking arrow)
inline constexpr char16_t route = 0xEACD;           // route
inline constexpr char16_t timer = 0xE425;           // timer
inline constexpr char16_t storage = 0xE1DB;         // storage
inline constexpr char16_t documentScanner = 0xE5FA; // document_scanner
inline constexpr char16_t textSnippet = 0xF1C6;     // text_snippet
inline constexpr char16_t moveToInbox = 0xE168;     // move_to_inbox (down into a tray)
inline constexpr char16_t transform = 0xE428;       // transform
inline constexpr char16_t dataObject = 0xEAD3;      // data_object (curly braces)
inline constexpr char16_t findInPage = 0xE880;      // find_in_page
inline constexpr char16_t cloudSync = 0xEB5A;       // cloud_sync
inline constexpr char16_t badge = 0xEA67;           // badge
inline constexpr char16_t mail = 0xE158;            // mail
inline constexpr char16_t libraryAdd = 0xE02E;      // library_add
inline constexpr char16_t terminal = 0xEB8E;        // terminal

}  // namespace vantrell::icons
