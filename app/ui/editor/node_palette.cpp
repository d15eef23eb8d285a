/*
 * Looks up icons and colours for node types and ports. Node types share one table that holds icon
 * and colour together, with a default for types it lacks, while port colours come from a switch of
 * their own. nodeIcon overrides a single type and otherwise defers to pickerIcon, so one table row
 * is enough to give a new type its look everywhere.
 */
#include "node_palette.h"

#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "workflow/graph/node_types.h"

#include <QHash>

namespace vantrell {

namespace {

namespace t = node_types;

// Serves both as the JSON extractor's icon and as the fallback, so an unknown type differs from
// that node by colour alone: blue, not orange.
constexpr char16_t kDataObject = icons::dataObject;  // curly braces
const QColor kLogicBlue = Theme::blueAccent;

struct Look {
  char16_t icon;
  QColor color;
};

// Built on the first call and not changed afterwards, so the iterators taken below stay valid.
const QHash<QString, Look>& looks() {
  static const QHash<QString, Look> table{
      {t::folderWatcher, {icons::folder, Theme::greenAccent}},
      {t::fileWatcher, {icons::document, Theme::greenAccent}},
      {t::cronTrigger, {icons::schedule, Theme::greenAccent}},
      {t::imapTrigger, {icons::mailOutline, Theme::greenAccent}},
      {t::conditionRouter, {icons::callSplit, Theme::blueAccent}},
      {t::switchRouter, {icons::route, Theme::blueAccent}},
      {t::delayTimer, {icons::timer, Theme::blueAccent}},
      {t::sqlQuery, {icons::storage, Theme::orangeAccent}},
      {t::readFile, {icons::documentScanner, Theme::orangeAccent}},
      {t::textInput, {icons::textSnippet, Theme::orangeAccent}},
      {t::saveFile, {icons::moveToInbox, Theme::orangeAccent}},
      {t::dataConverter, {icons::transform, Theme::orangeAccent}},
      {t::jsonExtractor, {kDataObject, Theme::orangeAccent}},
      {t::regexExtractor, {icons::findInPage, Theme::orangeAccent}},
      {t::httpRequest, {icons::cloudSync, Theme::tealAccent}},
      {t::ldapQuery, {icons::badge, Theme::tealAccent}},
      {t::sendEmail, {icons::mail, Theme::tealAccent}},
      {t::llmAgent, {icons::sparkles, Theme::deepPurpleAccent}},
      {t::ragImport, {icons::libraryAdd, Theme::deepPurpleAccent}},
      {t::ragSearch, {icons::manageSearch, Theme::deepPurpleAccent}},
      {t::autoAgent, {icons::robot, Theme::deepOrangeAccent}},
      {t::osScript, {icons::terminal, Theme::blueGrey}},
  };
  return table;
}

}  // namespace

char16_t pickerIcon(const QString& type) {
  const auto it = looks().constFind(type);
  // The end iterator must not be dereferenced, so the miss is tested before the icon is read.
  return it == looks().constEnd() ? kDataObject : it->icon;
}

char16_t nodeIcon(const QString& type) {
  // The card tells the mail trigger from "Send Email" at a glance: an
  // envelope with the unread mark.
  if (type == t::imapTrigger) return icons::markAsUnread;
  return pickerIcon(type);
}

QColor nodeColor(const QString& type) {
  const auto it = looks().constFind(type);
  return it == looks().constEnd() ? kLogicBlue : it->color;
}

QColor portColor(DataType type) {
  // With no default label, the compiler can warn when a new data type is left out. The three types
  // that break share the muted colour.
  switch (type) {
    case DataType::string:
      return Theme::lightBlueAccent;
    case DataType::trigger:
      return Theme::greenAccent;
    case DataType::embedding:
      return Theme::purpleAccent;
    case DataType::json:
    case DataType::image:
    case DataType::any:
      break;
  }
  return Theme::muted;
}

}  // namespace vantrell
