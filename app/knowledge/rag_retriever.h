#pragma once

#include "document_chunk.h"

#include <QList>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace vantrell {

class ServiceContainer;

// The chunks that best fit a chat question (by the search the settings name,
// hybrid unless changed), for the prompt's context.
class RagRetriever {
 public:
  static constexpr int kNeighbours = 8;
  static constexpr int kKept = 5;

  explicit RagRetriever(ServiceContainer& container) : m_container(container) {}

  // At most 5 chunks, best first, from the 8 best hits within the bookshelf
  // and, when the session has one, its hidden bookshelf. Any error (no
  // embedding model included) gives an empty list, except an embedding model
  // whose vectors have another length than the stored ones: that fails with
  // DimensionMismatchError, so the chat can say why it found nothing.
  QCoro::Task<QList<DocumentChunk>> getRawChunksForQuestion(QString question, qint64 collectionId,
                                                            std::optional<QString> sessionId);

 private:
  QCoro::Task<QList<DocumentChunk>> retrieve(QString question, qint64 collectionId, std::optional<QString> sessionId);

  ServiceContainer& m_container;
};

}  // namespace vantrell
