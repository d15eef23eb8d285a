#pragma once

#include <QString>

namespace vantrell {

// The FTS5 query for a user's search text. Nothing of the text is passed as
// query syntax: each word becomes a quoted term, and each run that looks like
// an identifier (letters and digits joined by '-', '_', '.' or '/', such as
// "QX-7731" or "src/main.cpp") a quoted phrase, which matches its parts in
// order. Operators, quotes, brackets and '*' are only separators, and "OR" or
// "NEAR" typed by the user are words like any other. The terms are joined by
// OR, for BM25 to rank the chunks holding more (and rarer) of them first.
// Terms repeated (ignoring case) appear once, and at most kMaxTerms are
// kept, identifiers first. Empty when the text holds no word: no search.
class KeywordQuery {
 public:
  static constexpr int kMaxTerms = 64;

  static QString fromText(const QString& text);
};

}  // namespace vantrell
