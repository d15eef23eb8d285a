#pragma once

#include "knowledge_document.h"
#include "page_citation.h"

#include <QList>
#include <QString>

#include <optional>

namespace vantrell {

// A piece of a document's text with the unit-length embedding of that text
// (empty when absent).
struct DocumentChunk {
  qint64 id = 0;  // 0 until first stored
  QString content;
  QList<float> embedding;
  qint64 documentId = 0;
  // The linked document, filled in by searches.
  std::optional<KnowledgeDocument> document;
  // The PDF pages the text came from; none for other files and for chunks
  // stored before pages were kept.
  std::optional<PageRange> pages;
};

}  // namespace vantrell
