#include "node_palette.h"

#include "workflow/graph/node_types.h"

#include <QHash>

namespace vantrell {

namespace {

namespace t = node_types;

constexpr char16_t kDataObject = 0xEAD3;  // curly braces
const QColor kLogicBlue(0xFF448AFF);

struct Look {
  char16_t icon;
  QRgb color;
};

const QHash<QString, Look>& looks() {
  static const QHash<QString, Look> table{
      {t::folderWatcher, {0xE2C7, 0xFF69F0AE}},     // folder
      {t::fileWatcher, {0xE873, 0xFF69F0AE}},       // description (a document page)
      {t::cronTrigger, {0xE8B5, 0xFF69F0AE}},       // schedule (a clock)
      {t::imapTrigger, {0xE0E1, 0xFF69F0AE}},       // mail_outline
      {t::conditionRouter, {0xE0B6, 0xFF448AFF}},   // call_split (a forking arrow)
      {t::switchRouter, {0xEACD, 0xFF448AFF}},      // route
      {t::delayTimer, {0xE425, 0xFF448AFF}},        // timer
      {t::sqlQuery, {0xE1DB, 0xFFFFAB40}},          // storage
      {t::readFile, {0xE5FA, 0xFFFFAB40}},          // document_scanner
      {t::textInput, {0xF1C6, 0xFFFFAB40}},         // text_snippet
      {t::saveFile, {0xE168, 0xFFFFAB40}},          // move_to_inbox (down into a tray)
      {t::dataConverter, {0xE428, 0xFFFFAB40}},     // transform
      {t::jsonExtractor, {kDataObject, 0xFFFFAB40}},
      {t::regexExtractor, {0xE880, 0xFFFFAB40}},    // find_in_page
      {t::httpRequest, {0xEB5A, 0xFF009688}},       // cloud_sync
      {t::ldapQuery, {0xEA67, 0xFF009688}},         // badge
      {t::sendEmail, {0xE158, 0xFF009688}},         // mail
      {t::llmAgent, {0xE65F, 0xFF7C4DFF}},          // auto_awesome (sparkles)
      {t::ragImport, {0xE02E, 0xFF7C4DFF}},         // library_add
      {t::ragSearch, {0xF02F, 0xFF7C4DFF}},         // manage_search
      {t::autoAgent, {0xF06C, 0xFFFF6E40}},         // smart_toy (a robot)
      {t::osScript, {0xEB8E, 0xFF607D8B}},          // terminal
  };
  return table;
}

}  // namespace

char16_t pickerIcon(const QString& type) {
  const auto it = looks().constFind(type);
  return it == looks().constEnd() ? kDataObject : it->icon;
}

char16_t nodeIcon(const QString& type) {
  // The card tells the mail trigger from "Send Email" at a glance: an
  // envelope with the unread mark.
  if (type == t::imapTrigger) return 0xE9BC;  // mark_as_unread
  return pickerIcon(type);
}

QColor nodeColor(const QString& type) {
  const auto it = looks().constFind(type);
  return it == looks().constEnd() ? kLogicBlue : QColor::fromRgba(it->color);
}

QColor portColor(DataType type) {
  switch (type) {
    case DataType::string:
      return QColor(0xFF40C4FF);
    case DataType::trigger:
      return QColor(0xFF69F0AE);
    case DataType::embedding:
      return QColor(0xFFE040FB);
    case DataType::json:
    case DataType::image:
    case DataType::any:
      break;
  }
  return QColor(0xFF9E9E9E);
}

}  // namespace vantrell
