#pragma once

#include "import_job.h"
#include "rag_recipe.h"
#include "reembed_job.h"

#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace vantrell {

class GgufEmbedder;
class ServiceContainer;
class VectorStore;

// Fills and empties the knowledge base: imports files into bookshelves,
// creates and deletes bookshelves and documents, finds or makes the hidden
// bookshelf of a chat session. Reaches the store, the embedder and the state
// holders through the container when it needs them.
class KnowledgeController {
 public:
  static constexpr const char* kUserCollectionColor = "#BB86FC";
  static constexpr const char* kSessionCollectionColor = "#6200EE";

  explicit KnowledgeController(ServiceContainer& container) : m_container(container) {}

  // Extract, clean, chunk, embed and store, in that order. The document and
  // its chunks are stored together at the end, so a failure (or a crash)
  // leaves nothing behind. isImportingProvider is true meanwhile.
  // With a job: each step is reported on it, and a cancel (looked at
  // between chunks) ends the import with ImportCancelled, storing nothing.
  QCoro::Task<void> importDocument(QString filePath, RagRecipe recipe, qint64 collectionId,
                                   std::shared_ptr<ImportJob> job = nullptr);
  // The new bookshelf's id.
  QCoro::Task<qint64> createCollection(QString name);
  // A bookshelf the user makes on the knowledge page: created, then made the
  // page's selection, so that what the user does next (an import, a search)
  // goes to it. The new bookshelf's id.
  QCoro::Task<qint64> createAndSelectCollection(QString name);
  // The document's chunks, then the document; unknown ids do nothing.
  QCoro::Task<void> deleteDocument(qint64 documentId);
  // Its documents' chunks, the documents, then the bookshelf; clears the
  // knowledge-base selection when it showed this one.
  QCoro::Task<void> deleteCollection(qint64 collectionId);
  // Every bookshelf (hidden ones too) deleted, then whatever no bookshelf
  // held, so that the store takes vectors of any length again (a new
  // embedder's); both selections cleared.
  QCoro::Task<void> clearDatabase();
  // Keeps every bookshelf and document and embeds the stored chunk texts
  // again with the model at modelPath (loaded on a worker of its own beside
  // the current embedder), reporting on the job and looking at its cancel
  // flag between chunks. Only once every chunk is done are the vectors
  // swapped in at once and modelPath made the embedding model setting; a
  // cancelled (ReembedCancelled) or failed run leaves the old vectors and the
  // old setting. A chunk the new model cannot embed is left without a vector,
  // as an import leaves it out; a model that embeds none fails the run.
  QCoro::Task<void> reembedKnowledgeBase(QString modelPath, std::shared_ptr<ReembedJob> job);
  // The id of the session's hidden bookshelf, made on first use.
  QCoro::Task<qint64> getOrCreateSessionCollection(QString sessionId);

  static QString sessionCollectionName(const QString& sessionId);

 private:
  QCoro::Task<void> runImport(QString filePath, RagRecipe recipe, qint64 collectionId, std::shared_ptr<ImportJob> job);
  QCoro::Task<void> runReembed(QString modelPath, std::shared_ptr<ReembedJob> job, std::shared_ptr<GgufEmbedder> embedder,
                               std::shared_ptr<VectorStore>& store, bool& begun);

  ServiceContainer& m_container;
};

}  // namespace vantrell
