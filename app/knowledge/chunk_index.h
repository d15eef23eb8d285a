#pragma once

#include "vector_index_file.h"

#include <QString>

#include <atomic>
#include <memory>
#include <optional>

namespace SQLite {
class Database;
}

namespace vantrell {

class VectorIndex;

// The vector store's HNSW index of its chunks, kept in step with the store's
// SQLite file, which is the truth: it holds exactly the chunks that have a
// vector of the store's recorded length (heldDimension), each in its
// document's bookshelf.
// Loaded from its saved file (VectorIndexFile) when that vouches for it,
// rebuilt from the chunk rows otherwise, caught up whenever another
// connection (the CLI) has written to the file, and saved when it changed.
//
// Used on the store's worker thread only, with that worker's connection;
// rebuilds() may be read on any thread.
class ChunkIndex {
 public:
  explicit ChunkIndex(const QString& directory);
  ~ChunkIndex();
  ChunkIndex(const ChunkIndex&) = delete;
  ChunkIndex& operator=(const ChunkIndex&) = delete;

  bool isLoaded() const { return m_index != nullptr; }

  // The vector length recorded in the file (knowledge_meta "dimension"): set
  // by the first vectors stored, and recorded as 384 for a store written
  // before stores recorded it. None when never recorded.
  static std::optional<int> recordedDimension(SQLite::Database& db);
  static void recordDimension(SQLite::Database& db, int dimension);
  static void forgetDimension(SQLite::Database& db);
  // Whether any chunk has a vector.
  static bool holdsVectors(SQLite::Database& db);
  // Counts the times every vector was replaced at once (knowledge_meta
  // "vectors_generation"; 0 when never): an index built before a
  // replacement holds the old vectors under the same chunk ids and labels,
  // which no comparison of labels can tell.
  static qint64 vectorsGeneration(SQLite::Database& db);
  static void advanceVectorsGeneration(SQLite::Database& db);
  // The length of the vectors the store holds; none while it holds none (the
  // next vectors stored may then have any length).
  static std::optional<int> heldDimension(SQLite::Database& db);

  // Takes the saved index when it is the one of the database with this store
  // uid and brings it up to date with the file, or else rebuilds it from the
  // file; either way saves it at once when that changed it, so the next start
  // finds an index that fits. Throws when the file cannot be read or the
  // index not saved; then nothing is loaded.
  void load(SQLite::Database& db, const QString& storeUid);

  // The loaded index, caught up first when another connection has written to
  // the file since this one last looked.
  VectorIndex& inStep(SQLite::Database& db);

  // The index was changed to follow a write of this connection.
  void markChanged() { m_dirty = true; }

  // Starts over with an empty index of vectors of this length: the store
  // held no vectors and now takes ones of a new length.
  VectorIndex& restartEmpty(int dimension);

  // Makes the index hold exactly the indexed chunks of the file, each in its
  // document's bookshelf: adds what is missing, drops what is gone.
  void reconcile(SQLite::Database& db);

  // Every vector in the file was replaced (and the generation advanced) by a
  // transaction of this connection: builds the index anew from the file and
  // saves it at once. Never throws, the replacement being committed: when
  // the rebuild fails nothing stays loaded (the next use loads the index
  // again), when the save fails the index stays loaded and unsaved. Either
  // way the saved file, written for the old generation, is never taken again.
  void rebuildAfterReplacement(SQLite::Database& db);

  // Saves the index if it changed, then lets it go. When the save fails, the
  // index stays loaded (and unsaved) and the error is thrown.
  void close();
  // Lets the index go without saving it.
  void discard();

  // Number of times the index was rebuilt from the file, for tests.
  int rebuilds() const { return m_rebuilds; }

 private:
  void rebuild(SQLite::Database& db, int dimension);
  // The length the index is built for: the recorded one, else the default.
  static int indexDimension(SQLite::Database& db);
  void save();
  // What the saved file must have been written for: the store uid, and the
  // generation of the vectors once they were ever replaced.
  QString fileIdentity() const;

  VectorIndexFile m_file;
  QString m_storeUid;
  qint64 m_generation = 0;
  std::unique_ptr<VectorIndex> m_index;
  // PRAGMA data_version when the index last matched the file.
  qint64 m_dataVersion = -1;
  bool m_dirty = false;
  std::atomic<int> m_rebuilds{0};
};

}  // namespace vantrell
