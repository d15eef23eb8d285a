/*
 * Keeps an in-memory vector index matched to the document_chunks table, which remains the source
 * of the vectors, and saves it to a file for the next start. load() must succeed first; inStep()
 * then hands out the index after checking whether another connection has changed the database.
 * Small differences are settled by reconcile(), while a new dimension or vector generation leads
 * to rebuild(). Changes mark the index dirty, and save() clears that mark.
 */
#include "chunk_index.h"

#include "vector_index.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vantrell {
namespace {

int vectorBytes(int dimension) { return dimension * int(sizeof(float)); }
// Rows read per step while rebuilding the index: bounds the memory the
// rebuild holds besides the index itself.
constexpr int kRebuildBatch = 50000;

// Chunks that the index holds: those with a vector of the right size, each
// with the bookshelf of its document (0 when it has none).
const char* const kIndexedChunks =
    "SELECT c.id, COALESCE(d.collection_id, 0) FROM document_chunks c"
    " LEFT JOIN knowledge_documents d ON d.id = c.document_id"
    " WHERE length(c.embedding) = ?";
const char* const kIndexedChunksWithVectors =
    "SELECT c.id, COALESCE(d.collection_id, 0), c.embedding FROM document_chunks c"
    " LEFT JOIN knowledge_documents d ON d.id = c.document_id"
    " WHERE length(c.embedding) = ? AND c.id > ? ORDER BY c.id LIMIT ?";

// SQLite changes this number when another connection commits, not for writes made through db
// itself, so inStep() does not notice the latter.
qint64 dataVersion(SQLite::Database& db) { return db.execAndGet("PRAGMA data_version").getInt64(); }

// hardware_concurrency() may return 0 when the count is unknown.
int threads() { return int(std::max(1u, std::thread::hardware_concurrency())); }

}  // namespace

ChunkIndex::ChunkIndex(const QString& directory) : m_file(directory) {}

ChunkIndex::~ChunkIndex() = default;

std::optional<int> ChunkIndex::recordedDimension(SQLite::Database& db) {
  SQLite::Statement q(db, "SELECT value FROM knowledge_meta WHERE key = 'dimension'");
  if (!q.executeStep()) return std::nullopt;
  const int dimension = q.getColumn(0).getInt();
  return dimension > 0 ? std::optional<int>(dimension) : std::nullopt;
}

void ChunkIndex::recordDimension(SQLite::Database& db, int dimension) {
  SQLite::Statement q(db,
                      "INSERT INTO knowledge_meta (key, value) VALUES ('dimension', ?)"
                      " ON CONFLICT (key) DO UPDATE SET value = excluded.value");
  q.bind(1, std::to_string(dimension));
  q.exec();
}

void ChunkIndex::forgetDimension(SQLite::Database& db) { db.exec("DELETE FROM knowledge_meta WHERE key = 'dimension'"); }

bool ChunkIndex::holdsVectors(SQLite::Database& db) {
  return db.execAndGet("SELECT EXISTS (SELECT 1 FROM document_chunks WHERE embedding IS NOT NULL)").getInt() != 0;
}

// A missing row counts as generation 0, so the first advance stores 1.
qint64 ChunkIndex::vectorsGeneration(SQLite::Database& db) {
  SQLite::Statement q(db, "SELECT value FROM knowledge_meta WHERE key = 'vectors_generation'");
  return q.executeStep() ? q.getColumn(0).getInt64() : 0;
}

void ChunkIndex::advanceVectorsGeneration(SQLite::Database& db) {
  SQLite::Statement q(db,
                      "INSERT INTO knowledge_meta (key, value) VALUES ('vectors_generation', ?)"
                      " ON CONFLICT (key) DO UPDATE SET value = excluded.value");
  q.bind(1, std::to_string(vectorsGeneration(db) + 1));
  q.exec();
}

// Unlike indexDimension(), gives nothing when no chunk has a vector, even if a dimension is
// recorded.
std::optional<int> ChunkIndex::heldDimension(SQLite::Database& db) {
  if (!holdsVectors(db)) return std::nullopt;
  return recordedDimension(db).value_or(VectorIndex::kDefaultDimension);
}

int ChunkIndex::indexDimension(SQLite::Database& db) {
  return recordedDimension(db).value_or(VectorIndex::kDefaultDimension);
}

void ChunkIndex::load(SQLite::Database& db, const QString& storeUid) {
  discard();
  m_storeUid = storeUid;
  try {
    const int dimension = indexDimension(db);
    // Must be read before the file is loaded, because fileIdentity() includes it.
    m_generation = vectorsGeneration(db);
    if (auto saved = m_file.load(fileIdentity(), dimension)) {
      m_index = std::move(saved);
      // The file may be older than the table, so chunks added, removed or moved since it was saved
      // are settled here.
      reconcile(db);
    } else {
      rebuild(db, dimension);
    }
    m_dataVersion = dataVersion(db);
    // Written at once, so the next start finds an index that fits.
    if (m_dirty) save();
  } catch (...) {
    discard();
    throw;
  }
}

VectorIndex& ChunkIndex::inStep(SQLite::Database& db) {
  // Read before the work and stored after it: a commit that lands meanwhile gives a different
  // number on the next call, and an exception leaves the old number so that the work is tried
  // again.
  const qint64 version = dataVersion(db);
  if (version != m_dataVersion) {
    // Another connection may have wiped the store and given it vectors of
    // another length, or replaced every vector.
    const int dimension = indexDimension(db);
    const qint64 generation = vectorsGeneration(db);
    // reconcile() compares ids and groups, not vector contents, so vectors replaced under the same
    // ids would go unnoticed without the generation check.
    if (dimension != m_index->dimension() || generation != m_generation)
      rebuild(db, dimension);
    else
      reconcile(db);
    m_generation = generation;
    m_dataVersion = version;
  }
  return *m_index;
}

VectorIndex& ChunkIndex::restartEmpty(int dimension) {
  m_index = std::make_unique<VectorIndex>(dimension);
  m_dirty = true;
  return *m_index;
}

// Strikes each label the index already holds from the wanted chunks; what remains is missing and
// gets added. With chunks 1, 2, 3 in the table and 2, 3, 4 in the index, 4 is removed, 2 and 3
// stay, and 1 is added.
void ChunkIndex::reconcile(SQLite::Database& db) {
  const int dimension = m_index->dimension();
  std::unordered_map<std::int64_t, std::int64_t> wanted;
  {
    SQLite::Statement q(db, kIndexedChunks);
    q.bind(1, vectorBytes(dimension));
    while (q.executeStep()) wanted.emplace(q.getColumn(0).getInt64(), q.getColumn(1).getInt64());
  }
  bool changed = false;
  for (std::int64_t label : m_index->labels()) {
    const auto it = wanted.find(label);
    if (it == wanted.end()) {
      m_index->remove(label);
      changed = true;
    } else {
      // A document moved to another bookshelf needs only a new group; its vectors are not read
      // again.
      if (m_index->groupOf(label) != it->second) {
        m_index->setGroup(label, it->second);
        changed = true;
      }
      wanted.erase(it);
    }
  }
  if (!wanted.empty()) {
    SQLite::Statement q(db, "SELECT embedding FROM document_chunks WHERE id = ?");
    std::vector<std::int64_t> labels, groups;
    std::vector<float> vectors;
    for (const auto& [id, group] : wanted) {
      q.reset();
      q.bind(1, static_cast<int64_t>(id));
      if (!q.executeStep()) continue;
      const SQLite::Column c = q.getColumn(0);
      // The row is read a second time here, so it may have gone or changed size since the first
      // query; the index takes only vectors of its own dimension.
      if (c.getBytes() != vectorBytes(dimension)) continue;
      labels.push_back(id);
      groups.push_back(group);
      const auto* f = static_cast<const float*>(c.getBlob());
      // Copied at once, because the blob pointer is valid only until the statement is stepped or
      // reset.
      vectors.insert(vectors.end(), f, f + dimension);
    }
    m_index->addBatch(labels, groups, vectors, threads());
    changed = true;
  }
  if (changed) m_dirty = true;
}

// Fills a separate index and swaps it in at the end, so an exception on the way leaves m_index as
// it was.
void ChunkIndex::rebuild(SQLite::Database& db, int dimension) {
  ++m_rebuilds;
  auto index = std::make_unique<VectorIndex>(dimension);
  SQLite::Statement q(db, kIndexedChunksWithVectors);
  std::int64_t after = 0;
  for (;;) {
    q.reset();
    q.bind(1, vectorBytes(dimension));
    q.bind(2, static_cast<int64_t>(after));
    q.bind(3, kRebuildBatch);
    std::vector<std::int64_t> labels, groups;
    std::vector<float> vectors;
    while (q.executeStep()) {
      labels.push_back(q.getColumn(0).getInt64());
      groups.push_back(q.getColumn(1).getInt64());
      const auto* f = static_cast<const float*>(q.getColumn(2).getBlob());
      vectors.insert(vectors.end(), f, f + dimension);
    }
    if (labels.empty()) break;
    // The next batch starts after the last id read. With 120000 matching chunks the batches hold
    // 50000, 50000 and 20000 rows, and a fourth, empty one ends the loop.
    after = labels.back();
    index->addBatch(labels, groups, vectors, threads());
  }
  m_index = std::move(index);
  m_dirty = true;
}

void ChunkIndex::rebuildAfterReplacement(SQLite::Database& db) {
  try {
    rebuild(db, indexDimension(db));
    m_generation = vectorsGeneration(db);
    m_dataVersion = dataVersion(db);
  } catch (...) {
    // The replacement is committed whatever happens here. Without an index
    // the next operation loads one, and the saved file, written for the old
    // generation, is not taken: it is rebuilt from the new vectors.
    discard();
    return;
  }
  // Kept apart from the rebuild so that a failed write does not throw away a good index.
  try {
    save();
  } catch (...) {
    // Dirty still: saved when the store closes.
  }
}

// Ties a saved file to one generation of vectors: store uid "abc" gives "abc" at generation 0 and
// "abc/3" at generation 3, so a file from an earlier generation does not match.
QString ChunkIndex::fileIdentity() const {
  return m_generation == 0 ? m_storeUid : m_storeUid + QStringLiteral("/") + QString::number(m_generation);
}

void ChunkIndex::save() {
  m_file.save(*m_index, fileIdentity());
  // Reached only when the write succeeded; after an exception the index stays dirty and a later
  // save can try again.
  m_dirty = false;
}

void ChunkIndex::close() {
  if (!m_index) return;
  if (m_dirty) save();
  discard();
}

// Drops unsaved index changes too; they can be recovered from the table by the next load().
void ChunkIndex::discard() {
  m_index.reset();
  m_dirty = false;
  m_dataVersion = -1;
}

}  // namespace vantrell
