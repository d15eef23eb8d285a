#pragma once

#include "chunk_match.h"
#include "document_chunk.h"
#include "knowledge_collection.h"
#include "knowledge_document.h"
#include "vector_index.h"

#include "settings/search_mode.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace SQLite {
class Database;
}

namespace vantrell {

class ChunkIndex;
class StoreWorker;

// The knowledge base on disk: a directory holding a SQLite file with the
// bookshelves, documents and chunks (text, link ids and the float32 vector),
// and an HNSW index of the vectors (ChunkIndex, saved as a VectorIndexFile).
// The SQLite file is the truth; the index is checked against it when the
// store opens (a damaged file is rebuilt, a stale one brought up to date) and
// again whenever another process (the CLI) has written to the file.
//
// Threading: as the relational store, one worker thread (StoreWorker) owns the
// connection, and the index with it; every operation runs there in call order
// and resumes the caller on its own thread.
// Ids are assigned by the store and never reused. Nothing cascades: removing
// a bookshelf or a document leaves its chunks unless they are removed too.
//
// Vector length: every vector in a store has one length, recorded in the file
// by the first vectors stored (that of the embedding model in use). A store
// that holds no vectors takes vectors of any length; one that holds some
// refuses others (DimensionMismatchError) until it is wiped.
class VectorStore : public QObject {
  Q_OBJECT
 public:
  // The vector length of a store written before stores recorded theirs.
  static constexpr int kDefaultDimension = VectorIndex::kDefaultDimension;
  static constexpr const char* kDirectoryName = "vantrell_knowledge_base";

  // What a write touched, for the live lists.
  enum Table { Collections = 1, Documents = 2, Chunks = 4 };

  // The store's directory in the documents directory.
  static QString defaultPath();

  explicit VectorStore(QString directory, QObject* parent = nullptr);
  // Runs shutdown().
  ~VectorStore() override;

  const QString& directory() const { return m_directory; }

  // Creates the directory and the file if needed and loads (or rebuilds) the
  // index. Fails with the database's error.
  QCoro::Task<void> open();

  // --- bookshelves
  // Inserts (id 0) or updates; returns the id.
  QCoro::Task<qint64> putCollection(KnowledgeCollection collection);
  QCoro::Task<std::optional<KnowledgeCollection>> getCollection(qint64 id);
  // In id order; hidden session shelves included.
  QCoro::Task<QList<KnowledgeCollection>> allCollections();
  // The visible shelves (name not beginning with "__session_"), in id order.
  QCoro::Task<QList<KnowledgeCollection>> visibleCollections();
  // The first (lowest id) bookshelf with exactly this name, case-sensitive.
  QCoro::Task<std::optional<KnowledgeCollection>> findCollectionByName(QString name);
  QCoro::Task<void> removeCollection(qint64 id);

  // --- documents
  // Stores the document (insert when id is 0, else update) and the new chunks
  // linked to it, all in one transaction: after a failure or a crash nothing
  // of it is stored. The chunk vectors (where present) must have one length,
  // that of the vectors the store holds, if it holds any (else the store
  // takes theirs); otherwise nothing is stored and the call fails
  // (DimensionMismatchError). With `vectorsGeneration` (read before the
  // vectors were made), a store whose vectors have all been replaced since
  // takes nothing either: the new chunks' vectors are the old model's.
  // Returns the document id.
  QCoro::Task<qint64> putDocument(KnowledgeDocument document, QList<DocumentChunk> newChunks,
                                  std::optional<qint64> vectorsGeneration = std::nullopt);
  QCoro::Task<std::optional<KnowledgeDocument>> getDocument(qint64 id);
  // The bookshelf's documents; with a filter, only names containing it
  // (ignoring case). Newest import first.
  QCoro::Task<QList<KnowledgeDocument>> documentsOfCollection(qint64 collectionId, QString nameFilter = {});
  QCoro::Task<void> removeDocuments(QList<qint64> ids);

  // --- chunks
  QCoro::Task<QList<qint64>> chunkIdsOfDocument(qint64 documentId);
  QCoro::Task<QList<DocumentChunk>> chunksOfDocument(qint64 documentId);
  QCoro::Task<void> removeChunks(QList<qint64> ids);
  QCoro::Task<qint64> chunkCount();
  // The texts of a bookshelf's chunks, in id order.
  QCoro::Task<QStringList> chunkTextsOfCollection(qint64 collectionId);

  // The k chunks nearest to the query vector (unit length), nearest first;
  // restricted, when given, to chunks whose document belongs to one of these
  // bookshelves. Empty while the store holds no vectors; a query of another
  // length than the stored vectors' fails (DimensionMismatchError).
  QCoro::Task<QList<ChunkMatch>> nearestChunks(QList<float> query, int k,
                                               std::optional<QList<qint64>> collectionIds = std::nullopt);

  // How a hybrid search fuses its two lists. byRank: reciprocal rank over
  // the k best of each (score Σ 1/(kRankFusion + rank)). byEvidence: the
  // same over the kFusionDepth best of each, each list's term weighed by how
  // far its best stands above the scores of all the chunks searched
  // (ListEvidence; the vectors' judged by an even sample of kFusionSample of
  // them, the keywords' of a question that many chunks match by an even
  // sample of the matches), so that a list whose order is chance on this query (a vector
  // list where nothing is near, a keyword list of words every chunk holds)
  // cannot push out what the other one plainly found; both weighed 0 count
  // 1 each.
  enum class Fusion { byEvidence, byRank };
  static constexpr int kRankFusion = 60;
  static constexpr int kFusionDepth = 50;
  static constexpr std::size_t kFusionSample = 256;

  // The chunks that best fit a search: the nearest to the query vector (unit
  // length) and the best keyword matches (BM25) of the text, over the same
  // bookshelves (all, or those given), fused (see Fusion; equal scores put
  // the keyword hit first), best first, at most k. The mode leaves out one
  // of the two. Every hit carries its distance to the query vector, those
  // found by keywords only computed from their stored vector (1 for a chunk
  // without one). While the keyword index is still being built
  // (finishKeywordIndex), keywords find only the chunks indexed so far. A
  // query vector of another length than the stored ones fails
  // (DimensionMismatchError) unless the mode is keywords only.
  QCoro::Task<QList<ChunkMatch>> searchChunks(QString text, QList<float> query, int k,
                                              std::optional<QList<qint64>> collectionIds = std::nullopt,
                                              SearchMode mode = SearchMode::hybrid,
                                              Fusion fusion = Fusion::byEvidence);

  // --- keyword index
  struct KeywordIndexProgress {
    qint64 done = 0;
    qint64 total = 0;
  };
  // Indexes the chunks that a file written before the keyword index held,
  // one batch per operation, so that other operations run in between, and
  // reports after each batch (also as keywordIndexProgressed). Each batch
  // commits with its place in the build: a build cut short by a crash or a
  // close goes on from there at the next call. Completes at once when
  // nothing is left to index; fails with the database's error.
  QCoro::Task<void> finishKeywordIndex(std::function<void(KeywordIndexProgress)> progress = {});
  static constexpr int kKeywordBatch = 500;

  // --- vector length
  // The length of the vectors the store holds; none while it holds none.
  QCoro::Task<std::optional<int>> vectorDimension();
  // Fails with DimensionMismatchError when the store holds vectors of
  // another length than embedderLength; a store without vectors accepts any.
  QCoro::Task<void> requireDimension(int embedderLength);
  // Removes every bookshelf, document and chunk, whatever links them, and
  // forgets the vector length: the next vectors stored may have any length.
  QCoro::Task<void> wipe();

  // --- replacing every vector at once (another embedding model)
  // The new vectors are gathered beside the stored ones, which searches keep
  // using, and swapped in by one transaction: a replacement that is called
  // off, fails or is cut short by a crash leaves the old vectors as they were.
  struct ChunkText {
    qint64 id = 0;
    QString content;
  };
  struct NewVector {
    qint64 chunkId = 0;
    QList<float> vector;  // empty: the chunk is left without a vector
  };
  // Up to `limit` chunks with ids above `afterId`, in id order, with their texts.
  QCoro::Task<QList<ChunkText>> chunkTextsAfter(qint64 afterId, int limit);
  // Starts gathering new vectors (drops those of an earlier replacement that
  // never finished).
  QCoro::Task<void> beginVectorReplacement();
  // Adds new vectors by chunk id; all of them must have one length.
  QCoro::Task<void> addReplacementVectors(QList<NewVector> vectors);
  // When every chunk has been given its new vector (no chunk has an id above
  // throughId), swaps them in, in one transaction: each chunk gets its new
  // vector (none where none was given), the store takes their length and a
  // new vectors generation, and the index is rebuilt from them and saved.
  // Answers true. Otherwise (chunks were stored meanwhile) changes nothing
  // and answers false: give those their vectors and finish again.
  QCoro::Task<bool> finishVectorReplacement(qint64 throughId);
  // Drops the gathered vectors; the stored ones stay.
  QCoro::Task<void> abandonVectorReplacement();
  // Advanced by every replacement (0 before the first).
  QCoro::Task<qint64> vectorsGeneration();

  // --- lifecycle
  // Writes the index if it changed and closes the file; a later operation opens it again.
  QCoro::Task<void> close();
  // Finishes queued operations, writes the index and closes, blocking until
  // done. Later operations fail.
  void shutdown();
  bool isShutDown() const { return !m_worker; }
  // Checks that this process still holds the kernel locks SQLite keeps on
  // the open file (see StoreConnection::filesWithoutLock); when it lost
  // them, saves the index and opens file and index again, which takes the
  // locks anew. Answers the files that had lost theirs: empty when all was
  // well or the store is closed.
  QCoro::Task<QStringList> keepLocks();

  // Number of times the index was rebuilt from the file, for tests.
  int indexRebuilds() const;

 signals:
  // A write through this object changed these tables (Table bits).
  void tablesChanged(int tables);
  // A batch of the keyword index's build was committed.
  void keywordIndexProgressed(qint64 done, qint64 total);

 private:
  // Runs job on the worker with the connection open and the index loaded
  // (opening both first when needed). `writes`: the tables it changes.
  template <typename T>
  QCoro::Task<T> run(std::function<T(SQLite::Database&, ChunkIndex&)> job, int writes = 0);
  // The worker; throws once the store is shut down.
  StoreWorker& worker() const;

  QString m_directory;
  // Used on the worker only (its rebuild count anywhere); outlives the worker.
  std::unique_ptr<ChunkIndex> m_index;
  // Null once shut down.
  std::unique_ptr<StoreWorker> m_worker;
};

}  // namespace vantrell
