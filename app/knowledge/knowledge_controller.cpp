#include "knowledge_controller.h"

#include "knowledge_providers.h"
#include "text_chunker.h"
#include "text_extraction.h"
#include "vector_store.h"

#include "ai/ai_providers.h"
#include "ai/gguf_embedder.h"
#include "ai/math_utils.h"
#include "core/app_error.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <exception>

namespace vantrell {
namespace {

// Removes the documents with every chunk of theirs: all the chunks in one
// write first, then the documents, so that no chunk outlives its document.
QCoro::Task<void> removeWithChunks(std::shared_ptr<VectorStore> store, QList<qint64> documentIds) {
  QList<qint64> chunkIds;
  for (const qint64 id : documentIds) {
    auto listing = store->chunkIdsOfDocument(id);
    const QList<qint64> ofDocument = co_await std::move(listing);
    chunkIds += ofDocument;
  }
  auto removingChunks = store->removeChunks(chunkIds);
  co_await std::move(removingChunks);
  auto removingDocuments = store->removeDocuments(documentIds);
  co_await std::move(removingDocuments);
}

}  // namespace

QString KnowledgeController::sessionCollectionName(const QString& sessionId) {
  return QLatin1String(KnowledgeCollection::kSessionPrefix) + sessionId + QStringLiteral("__");
}

QCoro::Task<void> KnowledgeController::importDocument(QString filePath, RagRecipe recipe, qint64 collectionId,
                                                      std::shared_ptr<ImportJob> job) {
  auto importing = m_container.read(isImportingProvider);
  importing->begin();
  try {
    auto task = runImport(std::move(filePath), std::move(recipe), collectionId, job);
    co_await std::move(task);
  } catch (const ImportCancelled&) {
    importing->end();
    if (job) job->report(ImportProgress::Phase::cancelled);
    throw;
  } catch (...) {
    importing->end();
    if (job) job->report(ImportProgress::Phase::failed);
    throw;
  }
  importing->end();
  if (job) job->report(ImportProgress::Phase::finished);
}

QCoro::Task<void> KnowledgeController::runImport(QString filePath, RagRecipe recipe, qint64 collectionId,
                                                 std::shared_ptr<ImportJob> job) {
  const auto step = [&job](ImportProgress::Phase phase, int done = 0, int total = 0) {
    if (!job) return;
    if (job->isCancelled()) throw ImportCancelled();
    job->report(phase, done, total);
  };
  auto storeEntry = m_container.read(vectorStoreProvider);
  auto opening = storeEntry->future();
  std::shared_ptr<VectorStore> store = co_await std::move(opening);
  // Read before the embedder: should every vector be replaced by another
  // model's before this document is stored, its vectors are the old model's
  // and the store refuses them.
  auto readingGeneration = store->vectorsGeneration();
  const qint64 generation = co_await std::move(readingGeneration);
  auto embedderEntry = m_container.read(embedderProvider);
  auto loading = embedderEntry->future();
  std::shared_ptr<Embedder> embedder = co_await std::move(loading);
  // Refused before the file is read and every chunk embedded in vain.
  auto checking = store->requireDimension(embedder->embeddingLength());
  co_await std::move(checking);

  // A broken separator would quietly cut at line feeds instead: the chunks
  // would not follow the structure the user asked for.
  if (const QString problem = text_chunker::separatorProblem(recipe); !problem.isEmpty()) throw AppError(problem);

  step(ImportProgress::Phase::reading);
  ExtractionWatch watch;
  if (job) {
    // Pages are read on a worker thread; the job is told on this one. The
    // job outlives the extraction (this import holds it), and a report that
    // arrives after the reading has ended is dropped.
    ImportJob* const watched = job.get();
    watch.cancelled = [watched] { return watched->isCancelled(); };
    watch.pageStarts = [watched](int page, int pages) {
      QMetaObject::invokeMethod(
          watched,
          [watched, page, pages] {
            if (watched->state().phase == ImportProgress::Phase::reading && !watched->isCancelled())
              watched->report(ImportProgress::Phase::reading, page, pages);
          },
          Qt::QueuedConnection);
    };
  }
  auto extracting = extractPagedText(filePath, std::move(watch));
  const ExtractedText extracted = co_await std::move(extracting);
  const QString& text = extracted.text;
  if (text.trimmed().isEmpty())
    throw AppError(QStringLiteral("The document contains no readable text (possibly a pure image PDF?)."));

  const QString cleaned = text_chunker::clean(text, recipe);
  const QStringList raw = text_chunker::chunk(cleaned, recipe);
  if (raw.isEmpty()) throw AppError(QStringLiteral("No text found to process."));
  const QStringList chunks = text_chunker::capLength(raw);
  const QList<std::optional<PageRange>> pages = pagesOfChunks(extracted, chunks, recipe);

  QList<DocumentChunk> embedded;
  int done = 0;
  for (qsizetype i = 0; i < chunks.size(); ++i) {
    const QString& chunk = chunks[i];
    step(ImportProgress::Phase::embedding, done++, int(chunks.size()));
    if (chunk.trimmed().isEmpty()) continue;
    try {
      auto embedding = embedder->generateEmbedding(chunk, EmbeddingRole::passage);
      const QList<float> vector = co_await std::move(embedding);
      embedded.append({0, chunk, normalizeVector(vector), 0, std::nullopt, pages[i]});
    } catch (const std::exception&) {
      // One chunk the model cannot embed does not cost the whole document.
    }
  }

  step(ImportProgress::Phase::storing);
  KnowledgeDocument document;
  document.fileName = filePath.mid(filePath.lastIndexOf(QLatin1Char('/')) + 1);
  document.filePath = QFileInfo(filePath).absoluteFilePath();
  document.importDate = QDateTime::currentDateTime();
  document.totalTokens = embedded.size();
  auto lookingUp = store->getCollection(collectionId);
  const auto collection = co_await std::move(lookingUp);
  document.collectionId = collection ? collection->id : 0;

  auto storing = store->putDocument(document, embedded, generation);
  co_await std::move(storing);
}

QCoro::Task<qint64> KnowledgeController::createCollection(QString name) {
  auto opening = m_container.read(vectorStoreProvider)->future();
  auto store = co_await std::move(opening);
  auto putting = store->putCollection({0, name, QString(), QLatin1String(kUserCollectionColor)});
  co_return co_await std::move(putting);
}

QCoro::Task<qint64> KnowledgeController::createAndSelectCollection(QString name) {
  ServiceContainer& container = m_container;
  auto creating = createCollection(name);
  const qint64 id = co_await std::move(creating);
  container.read(selectedCollectionIdProvider)->set(id);
  co_return id;
}

QCoro::Task<void> KnowledgeController::deleteDocument(qint64 documentId) {
  auto opening = m_container.read(vectorStoreProvider)->future();
  auto store = co_await std::move(opening);
  auto finding = store->getDocument(documentId);
  const auto document = co_await std::move(finding);
  if (!document) co_return;
  auto removing = removeWithChunks(store, {documentId});
  co_await std::move(removing);
}

QCoro::Task<void> KnowledgeController::deleteCollection(qint64 collectionId) {
  auto opening = m_container.read(vectorStoreProvider)->future();
  auto store = co_await std::move(opening);
  auto finding = store->getCollection(collectionId);
  const auto collection = co_await std::move(finding);
  if (!collection) co_return;
  auto listing = store->documentsOfCollection(collectionId);
  const QList<KnowledgeDocument> documents = co_await std::move(listing);
  // All chunks of the shelf go in one write, then all its documents.
  QList<qint64> documentIds;
  for (const KnowledgeDocument& d : documents) documentIds.append(d.id);
  auto removingDocuments = removeWithChunks(store, documentIds);
  co_await std::move(removingDocuments);
  auto removing = store->removeCollection(collectionId);
  co_await std::move(removing);
  auto selected = m_container.read(selectedCollectionIdProvider);
  if (selected->state() == collectionId) selected->set(std::nullopt);
}

QCoro::Task<void> KnowledgeController::clearDatabase() {
  auto opening = m_container.read(vectorStoreProvider)->future();
  auto store = co_await std::move(opening);
  auto listing = store->allCollections();
  const QList<KnowledgeCollection> collections = co_await std::move(listing);
  for (const KnowledgeCollection& c : collections) {
    auto deleting = deleteCollection(c.id);
    co_await std::move(deleting);
  }
  // Documents imported into a bookshelf that no longer existed belong to no
  // bookshelf and survive the loop; their vectors would keep the store bound
  // to the old embedder's length. The wipe takes them too and lets the store
  // take the new embedder's length.
  auto wiping = store->wipe();
  co_await std::move(wiping);
  m_container.read(selectedCollectionIdProvider)->set(std::nullopt);
  m_container.read(activeChatCollectionProvider)->set(std::nullopt);
}

QCoro::Task<void> KnowledgeController::reembedKnowledgeBase(QString modelPath, std::shared_ptr<ReembedJob> job) {
  auto embedder = std::make_shared<GgufEmbedder>();
  std::shared_ptr<VectorStore> store;
  bool begun = false;
  std::exception_ptr failure;
  try {
    auto running = runReembed(modelPath, job, embedder, store, begun);
    co_await std::move(running);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure && begun) {
    try {
      auto abandoning = store->abandonVectorReplacement();
      co_await std::move(abandoning);
    } catch (...) {
      // What was gathered is dropped by the next replacement; the stored
      // vectors are untouched either way.
    }
  }
  auto disposing = embedder->dispose();
  co_await std::move(disposing);
  if (!failure) co_return;
  try {
    std::rethrow_exception(failure);
  } catch (const ReembedCancelled&) {
    job->report(ReembedProgress::Phase::cancelled);
    throw;
  } catch (...) {
    job->fail(currentErrorText());
    throw;
  }
}

QCoro::Task<void> KnowledgeController::runReembed(QString modelPath, std::shared_ptr<ReembedJob> job,
                                                  std::shared_ptr<GgufEmbedder> embedder,
                                                  std::shared_ptr<VectorStore>& store, bool& begun) {
  // Chunk texts read per step: bounds what is held in memory besides the
  // store, whose own table gathers the new vectors.
  constexpr int kBatch = 256;
  const auto stopIfCancelled = [&job] {
    if (job->isCancelled()) throw ReembedCancelled();
  };
  job->report(ReembedProgress::Phase::loading);
  auto opening = m_container.read(vectorStoreProvider)->future();
  store = co_await std::move(opening);
  auto loading = embedder->initialize(modelPath);
  co_await std::move(loading);
  stopIfCancelled();
  auto counting = store->chunkCount();
  const qint64 count = co_await std::move(counting);
  int total = int(count);
  auto beginning = store->beginVectorReplacement();
  co_await std::move(beginning);
  begun = true;

  qint64 through = 0;
  int done = 0, embedded = 0, tried = 0;
  QString lastError;
  for (;;) {
    auto reading = store->chunkTextsAfter(through, kBatch);
    const QList<VectorStore::ChunkText> batch = co_await std::move(reading);
    if (batch.isEmpty()) {
      if (tried > 0 && embedded == 0)
        throw AppError(QStringLiteral("%1 embedded none of the chunks: %2").arg(job->state().modelName, lastError));
      stopIfCancelled();
      job->report(ReembedProgress::Phase::storing, done, total);
      auto finishing = store->finishVectorReplacement(through);
      const bool swapped = co_await std::move(finishing);
      if (swapped) break;
      // Documents were imported meanwhile: their chunks come next.
      continue;
    }
    QList<VectorStore::NewVector> vectors;
    for (const VectorStore::ChunkText& chunk : batch) {
      stopIfCancelled();
      total = std::max(total, done + 1);
      job->report(ReembedProgress::Phase::embedding, done, total);
      QList<float> vector;
      if (!chunk.content.trimmed().isEmpty()) {
        ++tried;
        try {
          auto embedding = embedder->generateEmbedding(chunk.content, EmbeddingRole::passage);
          const QList<float> raw = co_await std::move(embedding);
          vector = normalizeVector(raw);
          ++embedded;
        } catch (const std::exception& e) {
          lastError = errorText(e);
        }
      }
      vectors.append({chunk.id, vector});
      ++done;
      through = chunk.id;
    }
    auto adding = store->addReplacementVectors(std::move(vectors));
    co_await std::move(adding);
  }
  // At once after the swap, before anything else runs on this thread: an
  // import that starts from here on embeds with the new model.
  m_container.read(settingsProvider)->setEmbeddingModelPath(modelPath);
  job->report(ReembedProgress::Phase::finished, done, done);
}

QCoro::Task<qint64> KnowledgeController::getOrCreateSessionCollection(QString sessionId) {
  auto opening = m_container.read(vectorStoreProvider)->future();
  auto store = co_await std::move(opening);
  const QString name = sessionCollectionName(sessionId);
  auto finding = store->findCollectionByName(name);
  const auto existing = co_await std::move(finding);
  if (existing) co_return existing->id;
  auto putting = store->putCollection({0, name, QStringLiteral("Temporary context for chat session ") + sessionId,
                                       QLatin1String(kSessionCollectionColor)});
  co_return co_await std::move(putting);
}

}  // namespace vantrell
