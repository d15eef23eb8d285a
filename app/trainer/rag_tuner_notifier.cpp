/*
 * Runs a query against the vector store and publishes the chunks found, with their distance,
 * ranks, citation and size. performSearch owns the visible state: it clears the old results,
 * awaits search and turns an exception into an error text. search does the retrieval itself, from
 * embedding through normalising and the store lookup to the filter by bookshelf. A counter ties
 * each answer to its query, so overlapping searches cannot overwrite a newer one.
 */
#include "rag_tuner_notifier.h"

#include "ai/ai_providers.h"
#include "ai/embedder.h"
#include "ai/math_utils.h"
#include "core/app_error.h"
#include "core/service_container.h"
#include "knowledge/knowledge_providers.h"
#include "knowledge/page_citation.h"
#include "knowledge/vector_store.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"

#include <cmath>

namespace vantrell {

RagTunerNotifier::RagTunerNotifier(ServiceContainer& container)
    : StateNotifier<RagTunerState>(RagTunerState{}), m_container(container) {}

// For example, 6 UTF-16 units give 1.5 and so 2 tokens.
int RagTunerNotifier::estimateTokens(const QString& text) { return int(std::lround(double(text.size()) / 4.0)); }

void RagTunerNotifier::updateTopK(int n) {
  RagTunerState next = state();
  next.topK = n;
  setState(std::move(next));
}

QCoro::Task<void> RagTunerNotifier::performSearch(QString query, qint64 collectionId) {
  if (query.trimmed().isEmpty()) co_return;
  // Taken before the first suspension; a later call raises the member, and the comparison after
  // the await then fails for this one.
  const quint64 generation = ++m_generation;
  RagTunerState searching = state();
  searching.isSearching = true;
  searching.errorMessage.clear();
  searching.results.clear();
  setState(searching);

  QList<RagSearchResult> results;
  QString error;
  try {
    // topK is passed by value, so updateTopK during the run affects only the next search.
    QCoro::Task<QList<RagSearchResult>> running = search(query, collectionId, state().topK);
    results = co_await std::move(running);
  } catch (const std::exception& e) {
    error = QStringLiteral("Error while searching: ") + errorText(e);
  }
  // A newer search owns the state now; this one's answer is out of date.
  if (generation != m_generation) co_return;
  RagTunerState done = state();
  done.isSearching = false;
  done.results = error.isEmpty() ? results : QList<RagSearchResult>();
  done.errorMessage = error;
  setState(std::move(done));
}

QCoro::Task<QList<RagSearchResult>> RagTunerNotifier::search(QString query, qint64 collectionId, int topK) {
  // Only what has finished loading: a search never waits for a model (reading
  // the entries does start them, so a later search finds them ready).
  const std::shared_ptr<Embedder> embedder = m_container.read(embedderProvider)->valueOrNull();
  const std::shared_ptr<VectorStore> store = m_container.read(vectorStoreProvider)->valueOrNull();
  if (!embedder || !store) throw AppError(QStringLiteral("Embedder or Datebase not loaded."));

  QCoro::Task<QList<float>> embedding = embedder->generateEmbedding(query, EmbeddingRole::query);
  const QList<float> vector = normalizeVector(co_await std::move(embedding));
  const SearchMode mode = m_container.read(settingsProvider)->state().searchMode;
  // The bookshelf filter below drops hits, so three times as many are asked for: with topK 3, up
  // to 9 candidates for 3 places. Fewer than topK results remain when most hits belong to other
  // bookshelves.
  QCoro::Task<QList<ChunkMatch>> nearest = store->searchChunks(query, vector, topK * 3, std::nullopt, mode);
  const QList<ChunkMatch> hits = co_await std::move(nearest);

  QList<RagSearchResult> results;
  for (const ChunkMatch& hit : hits) {
    if (results.size() >= topK) break;
    const std::optional<KnowledgeDocument>& document = hit.chunk.document;
    // Hits without a document or with collection id 0 never count, even if the caller passes 0.
    if (!document || document->collectionId == 0 || document->collectionId != collectionId) continue;
    results.append({hit.chunk.content, hit.distance, document->fileName, estimateTokens(hit.chunk.content),
                    citationLabel(document->fileName, hit.chunk.pages), document->filePath,
                    hit.chunk.pages ? std::optional<int>(hit.chunk.pages->first) : std::nullopt,
                    hit.meaningRank, hit.keywordRank});
  }
  co_return results;
}

}  // namespace vantrell
