#include "node_picker_catalog.h"

#include "workflow/graph/node_types.h"

#include <QHash>

#include <algorithm>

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

QStringList NodePickerCatalog::keywords(const QString& type) {
  namespace t = node_types;
  // The search hint names "SQL" and "LLM"; users also look for what a node
  // is about rather than what it is called. No keyword holds "trigger",
  // "data" or "agent": those words find their categories only.
  static const QHash<QString, QStringList> words{
      {t::folderWatcher, {"directory", "new file"}},
      {t::fileWatcher, {"changed file", "modified"}},
      {t::cronTrigger, {"schedule", "timer", "time"}},
      {t::imapTrigger, {"mail", "inbox"}},
      {t::conditionRouter, {"if", "branch", "condition"}},
      {t::switchRouter, {"case", "branch"}},
      {t::delayTimer, {"sleep", "pause"}},
      {t::sqlQuery, {"database", "db", "postgresql"}},
      {t::readFile, {"pdf", "open"}},
      {t::textInput, {"prompt", "string"}},
      {t::saveFile, {"write", "export"}},
      {t::dataConverter, {"csv", "xml", "json"}},
      {t::jsonExtractor, {"parse", "field"}},
      {t::regexExtractor, {"pattern", "match"}},
      {t::httpRequest, {"api", "web", "rest", "url"}},
      {t::ldapQuery, {"active directory", "directory", "user"}},
      {t::sendEmail, {"mail", "smtp"}},
      {t::llmAgent, {"llm", "ai", "model", "chat"}},
      {t::ragImport, {"ai", "knowledge", "embedding", "vector"}},
      {t::ragSearch, {"ai", "knowledge", "retrieval", "vector"}},
      {t::autoAgent, {"llm", "ai", "autonomous", "tools"}},
      {t::osScript, {"shell", "command", "bash"}},
  };
  return words.value(type);
}

QList<NodeTemplate> NodePickerCatalog::filterCatalog(const QString& text) {
  const QString needle = text.toLower();
  if (needle.isEmpty()) return entries();
  QList<NodeTemplate> kept;
  for (const NodeTemplate& entry : entries()) {
    const QStringList words = keywords(entry.type);
    const bool byWord = std::any_of(words.begin(), words.end(), [&](const QString& w) { return w.contains(needle); });
    if (entry.label.toLower().contains(needle) || entry.category.toLower().contains(needle) || byWord)
      kept.append(entry);
  }
  return kept;
}

}  // namespace vantrell
