#include "keyword_query.h"

#include <QSet>
#include <QStringList>

namespace vantrell {
namespace {

// Letters, digits and combining marks: what the index's unicode61 tokenizer
// keeps inside a token.
bool isWordChar(QChar c) { return c.isLetterOrNumber() || c.isMark(); }

bool isJoiner(QChar c) {
  return c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char('/');
}

}  // namespace

QString KeywordQuery::fromText(const QString& text) {
  QStringList identifiers;
  QStringList words;
  QSet<QString> seen;
  const auto keep = [&seen](QStringList& into, const QString& term) {
    if (seen.contains(term.toCaseFolded())) return;
    seen.insert(term.toCaseFolded());
    into.append(term);
  };
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n) {
    if (!isWordChar(text[i])) {
      ++i;
      continue;
    }
    // A run of word characters, and joined to it by single joiners, more runs.
    const qsizetype start = i;
    int parts = 0;
    qsizetype end = i;
    while (true) {
      while (end < n && isWordChar(text[end])) ++end;
      ++parts;
      if (end + 1 < n && isJoiner(text[end]) && isWordChar(text[end + 1])) {
        ++end;
        continue;
      }
      break;
    }
    keep(parts > 1 ? identifiers : words, text.mid(start, end - start));
    i = end;
  }
  QStringList terms;
  for (const QStringList* list : {&identifiers, &words})
    for (const QString& term : *list) {
      if (terms.size() == kMaxTerms) break;
      // Nothing but word characters and joiners: no quote to double.
      terms.append(QLatin1Char('"') + term + QLatin1Char('"'));
    }
  return terms.join(QStringLiteral(" OR "));
}

}  // namespace vantrell
