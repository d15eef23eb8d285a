/*
 * Turns a chat question into context chunks: the question is embedded, and the store is searched
 * with both its text and its normalized vector. The public method wraps the private coroutine that
 * does this work and decides which failures reach the caller.
 */
#include "rag_retriever.h"

#include "dimension_mismatch_error.h"
#include "knowledge_controller.h"
#include "knowledge_providers.h"
#include "vector_store.h"

#include "ai/ai_providers.h"
#include "ai/gguf_embedder.h"
#include "ai/math_utils.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"

namespace vantrell {

QCoro::Task<QList<DocumentChunk>> RagRetriever::getRawChunksForQuestion(QString question, qint64 collectionId,
                                                                        std::optional<QString> sessionId) {
  try {
    // Awaited inside the try: handing the task back unawaited would let its exceptions bypass
    // these handlers.
    auto task = retrieve(std::move(question), collectionId, std::move(sessionId));
    co_return co_await std::move(task);
  } catch (const DimensionMismatchError&) {
    // Not "no context": every question would silently go without it until
    // the user wipes the knowledge base or picks a fitting model.
    throw;
  } catch (const std::exception&) {
    // Retrieval is optional context: the chat answers without it.
  }
  co_return QList<DocumentChunk>();
}

QCoro::Task<QList<DocumentChunk>> RagRetriever::retrieve(QString question, qint64 collectionId,
                                                         std::optional<QString> sessionId) {
  // The embedder comes first, so when it fails to load, the store is not even requested.
  auto loading = m_container.read(embedderProvider)->future();
  auto embedder = co_await std::move(loading);
  auto opening = m_container.read(vectorStoreProvider)->future();
  auto store = co_await std::move(opening);

  // The question is not moved here, because the search below needs its text again.
  auto embedding = embedder->generateEmbedding(question, EmbeddingRole::query);
  const QList<float> raw = co_await std::move(embedding);
  const QList<float> query = normalizeVector(raw);
  const SearchMode mode = m_container.read(settingsProvider)->state().searchMode;

  // Without a session, or when no collection bears its name, only the given collection is
  // searched.
  QList<qint64> collections{collectionId};
  if (sessionId) {
    auto finding = store->findCollectionByName(KnowledgeController::sessionCollectionName(*sessionId));
    const auto session = co_await std::move(finding);
    if (session) collections.append(session->id);
  }
  auto searching = store->searchChunks(question, query, kNeighbours, collections, mode);
  const QList<ChunkMatch> matches = co_await std::move(searching);
  QList<DocumentChunk> chunks;
  for (const ChunkMatch& m : matches) {
    // Keeps the store's order: 8 matches give the first 5, 3 matches give all 3.
    if (chunks.size() == kKept) break;
    chunks.append(m.chunk);
  }
  co_return chunks;
}

}  // namespace vantrell
