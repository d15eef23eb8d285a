/*
 * Holds the fixed table of node types a user can pick from and narrows it by typed text.
 * filterCatalog() walks the table that entries() builds and returns a list of its own, so callers
 * may change the result without touching the catalog.
 */
#include "node_picker_catalog.h"

#include "workflow/graph/node_types.h"

namespace vantrell {

const QList<NodeTemplate>& NodePickerCatalog::entries() {
  namespace t = node_types;
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The order written here is also the order of filtered results; entries of one category
  // stand together.
  static const QList<NodeTemplate> all{
      {t::folderWatcher, QStringLiteral("Folder Watcher"), QStringLiteral("Triggers")},
      {t::fileWatcher, QStringLiteral("File Watcher"), QStringLiteral("Triggers")},
      {t::cronTrigger, QStringLiteral("Cronjob"), QStringLiteral("Triggers")},
      {t::imapTrigger, QStringLiteral("IMAP Email Trigger"), QStringLiteral("Triggers")},
      {t::conditionRouter, QStringLiteral("If / Else Router"), QStringLiteral("Logic")},
      {t::switchRouter, QStringLiteral("Switch Router"), QStringLiteral("Logic")},
      {t::delayTimer, QStringLiteral("Delay / Wait"), QStringLiteral("Logic")},
      {t::sqlQuery, QStringLiteral("SQL Query (Postgres)"), QStringLiteral("Data")},
      {t::readFile, QStringLiteral("Read Local File"), QStringLiteral("Data")},
      {t::textInput, QStringLiteral("Raw Text Input"), QStringLiteral("Data")},
      {t::saveFile, QStringLiteral("Save File"), QStringLiteral("Data")},
      {t::dataConverter, QStringLiteral("Data Converter"), QStringLiteral("Data")},
      {t::jsonExtractor, QStringLiteral("JSON Extractor"), QStringLiteral("Data")},
      {t::regexExtractor, QStringLiteral("Regex Extractor"), QStringLiteral("Data")},
      {t::httpRequest, QStringLiteral("HTTP Request"), QStringLiteral("Network")},
      {t::ldapQuery, QStringLiteral("LDAP / AD Search"), QStringLiteral("Network")},
      {t::sendEmail, QStringLiteral("Send Email"), QStringLiteral("Network")},
      {t::llmAgent, QStringLiteral("Local Llama Agent"), QStringLiteral("AI & Agents")},
      {t::ragImport, QStringLiteral("RAG Document Import"), QStringLiteral("AI & Agents")},
      // The knowledge base's vector index is hnswlib's.
      {t::ragSearch, QStringLiteral("RAG Search (hnswlib)"), QStringLiteral("AI & Agents")},
      {t::autoAgent, QStringLiteral("Auto Agent"), QStringLiteral("AI & Agents")},
      {t::osScript, QStringLiteral("Run OS Script"), QStringLiteral("OS")},
  };
  return all;
}

QList<NodeTemplate> NodePickerCatalog::filterCatalog(const QString& text) {
  // Both sides are lowered before comparing. For example, "AI" becomes "ai" and keeps the "AI &
  // Agents" entries by category, but also "Send Email", whose label contains those letters.
  const QString needle = text.toLower();
  // Spaces are not trimmed, so a single space is a search of its own and keeps entries with a
  // space in label or category.
  if (needle.isEmpty()) return entries();
  QList<NodeTemplate> kept;
  for (const NodeTemplate& entry : entries())
    if (entry.label.toLower().contains(needle) || entry.category.toLower().contains(needle)) kept.append(entry);
  // Empty when nothing matches; an entry matching by both label and category is still listed once.
  return kept;
}

}  // namespace vantrell
