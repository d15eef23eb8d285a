#include "embedding_prefixes.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <initializer_list>

namespace vantrell {
namespace {

struct PrefixRule {
  // Matches when the architecture is one of these ...
  std::initializer_list<const char*> architectures;
  // ... or when the name holds every one of these words.
  std::initializer_list<const char*> nameWords;
  const char* query;
  const char* passage;
};

// First match wins, so a narrower rule stands before the family it belongs to.
// The instruct variants of e5 take an instruction before the question and
// nothing before a passage; "query: " would put their questions off course.
const PrefixRule kRules[] = {
    {{"nomic-bert", "nomic-bert-moe"}, {"nomic", "embed", "text"}, "search_query: ", "search_document: "},
    {{},
     {"e5", "instruct"},
     "Instruct: Given a web search query, retrieve relevant passages that answer the query\nQuery: ",
     ""},
    {{}, {"e5"}, "query: ", "passage: "},
};

QStringList wordsOf(const QString& name) {
  static const QRegularExpression separators(QStringLiteral("[^a-z0-9]+"));
  return name.toLower().split(separators, Qt::SkipEmptyParts);
}

bool matches(const PrefixRule& rule, const QString& architecture, const QStringList& words) {
  for (const char* a : rule.architectures)
    if (architecture == QLatin1String(a)) return true;
  if (rule.nameWords.size() == 0) return false;
  return std::all_of(rule.nameWords.begin(), rule.nameWords.end(),
                     [&words](const char* w) { return words.contains(QLatin1String(w)); });
}

}  // namespace

EmbeddingPrefixes embeddingPrefixesFor(const QString& architecture, const QString& name) {
  const QString arch = architecture.trimmed().toLower();
  const QStringList words = wordsOf(name);
  for (const PrefixRule& rule : kRules)
    if (matches(rule, arch, words)) return {QString::fromUtf8(rule.query), QString::fromUtf8(rule.passage)};
  return {};
}

}  // namespace vantrell
