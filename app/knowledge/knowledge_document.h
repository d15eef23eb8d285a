#pragma once

#include <QDateTime>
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

  friend bool operator==(const KnowledgeDocument&, const KnowledgeDocument&) = default;
};

}  // namespace vantrell
