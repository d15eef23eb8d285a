#pragma once

#include "rag_recipe.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantrell {

// The pages a chunk of a PDF came from, counted from 1; first ≤ last.
struct PageRange {
  int first = 0;
  int last = 0;

  friend bool operator==(const PageRange&, const PageRange&) = default;
};

// Where a page of an extracted PDF text begins: its number (from 1) and the
// offset in the text. Pages without text have no start.
struct PageStart {
  int page = 0;
  qsizetype offset = 0;

  friend bool operator==(const PageStart&, const PageStart&) = default;
};

// A file's text for import; for a PDF with the starts of its pages, in order.
struct ExtractedText {
  QString text;
  QList<PageStart> pages;  // empty for other files
};

// How a source is named to the user: "report.pdf, p. 12", "report.pdf,
// pp. 3–4", or the name alone without pages.
QString citationLabel(const QString& documentName, const std::optional<PageRange>& pages);

// The pages each chunk came from, one entry per chunk (none for a text
// without page starts, or a chunk not found in it). The chunks are what
// text_chunker made of the text with this recipe: cleaning and chunking
// change only white space and case, so a chunk is found by its other
// characters, in order, from where the one before it began (chunks may
// overlap).
QList<std::optional<PageRange>> pagesOfChunks(const ExtractedText& extracted, const QStringList& chunks,
                                              const RagRecipe& recipe);

}  // namespace vantrell
