#pragma once

#include "rag_recipe.h"

#include <QString>
#include <QStringList>

namespace vantrell {

// The text steps of an import, free of files, models and stores.
namespace text_chunker {

constexpr int kMaxChunkChars = 1200;
constexpr int kMinRegexPartChars = 10;  // regex parts this short or shorter are dropped

// White space runs, blank lines and case, as the recipe asks, in that order.
QString clean(const QString& text, const RagRecipe& recipe);

// The cleaned text cut as the recipe's strategy says (regexHierarchical with
// no separators cuts like fixedSize).
QStringList chunk(const QString& cleaned, const RagRecipe& recipe);

// Words of maxChunkSize with overlap words repeated. An overlap not smaller
// than the size would never shrink the list: it is taken as size − 1.
QStringList fixedSize(const QString& text, int maxChunkSize, int overlap);

// Parts between matches of the separators (any of them, multi-line, ignoring
// case), trimmed, longer than 10 characters. An invalid pattern splits at
// line feeds instead and keeps every part as it is.
QStringList regexHierarchical(const QString& text, const QStringList& separators);

// Why the recipe's separators cannot cut a text: for a structured recipe,
// the first separator that is no valid pattern, named with the reason; empty
// when they all are (and for the fixed-size strategy).
QString separatorProblem(const RagRecipe& recipe);

// Each chunk trimmed; longer ones cut at the last white space at or before
// 1200 characters (or at 1200), pieces trimmed, empty ones dropped.
QStringList capLength(const QStringList& chunks);

}  // namespace text_chunker
}  // namespace vantrell
