#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace vantrell {

// One imported file. Its chunks point at it (DocumentChunk::documentId).
struct KnowledgeDocument {
  qint64 id = 0;  // 0 until first stored
  QString fileName;
  QDateTime importDate;  // stored as milliseconds since the epoch, read back in local time
  qint64 totalTokens = 0;  // number of chunks stored at import
  qint64 collectionId = 0;  // 0: stored without a bookshelf
  // Chunks pointing at this document when it was read (not stored).
  qint64 chunkCount = 0;
  // The full path it was imported from; empty for documents imported before
  // paths were kept.
  QString filePath;

  friend bool operator==(const KnowledgeDocument&, const KnowledgeDocument&) = default;
};

// Whether a document's name matches the search text of the document list:
// contained, ignoring case (Unicode case folding; an empty text matches all).
inline bool documentNameMatches(const KnowledgeDocument& document, const QString& search) {
  return search.isEmpty() || document.fileName.contains(search, Qt::CaseInsensitive);
}

inline QList<KnowledgeDocument> filterDocumentsByName(const QList<KnowledgeDocument>& documents,
                                                      const QString& search) {
  if (search.isEmpty()) return documents;
  QList<KnowledgeDocument> out;
  for (const KnowledgeDocument& d : documents)
    if (documentNameMatches(d, search)) out.append(d);
  return out;
}

}  // namespace vantrell
