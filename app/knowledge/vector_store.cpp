#include "vector_store.h"

#include "chunk_index.h"
#include "dimension_mismatch_error.h"
#include "keyword_query.h"
#include "list_evidence.h"
#include "vector_index.h"
#include "vector_store_schema.h"

#include "core/app_error.h"
#include "platform/documents_dir.h"
#include "storage/column_values.h"
#include "storage/store_connection.h"
#include "storage/store_worker.h"

#include <QDir>
#include <QPointer>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <unordered_map>

namespace vantrell {
namespace {

constexpr const char* kDatabaseFile = "knowledge.sqlite";
constexpr int kBusyTimeoutMs = 5000;

const char* const kDocumentColumns =
    "SELECT d.id, d.file_name, d.import_date, d.total_tokens, d.collection_id,"
    " (SELECT COUNT(*) FROM document_chunks c WHERE c.document_id = d.id), d.file_path FROM knowledge_documents d ";
const char* const kChunkColumns =
    "SELECT id, content, embedding, document_id, page_first, page_last FROM document_chunks ";

using column_values::utf8;
QString text(const SQLite::Column& c) { return QString::fromUtf8(c.getText()); }

// The open connection with the index loaded: on first use (and after close())
// the folder and the file are created if needed and the index is loaded or
// rebuilt. When any of it fails, nothing is kept and the next operation tries
// again.
SQLite::Database& openStore(StoreConnection& connection, ChunkIndex& index, const QString& directory) {
  if (!connection.isOpen() && !QDir().mkpath(directory))
    throw AppError(QStringLiteral("Cannot create the knowledge base folder %1.").arg(directory));
  SQLite::Database& db = connection.db();
  if (!index.isLoaded()) {
    try {
      index.load(db, VectorStoreSchema::storeUid(db));
    } catch (...) {
      connection.close();
      throw;
    }
  }
  return db;
}

// Expects the statement to stand on a row whose columns are id, name, description and color_hex,
// in that order, as the collection queries below select them.
KnowledgeCollection readCollection(SQLite::Statement& q) {
  return {q.getColumn(0).getInt64(), text(q.getColumn(1)), text(q.getColumn(2)), text(q.getColumn(3))};
}

KnowledgeDocument readDocument(SQLite::Statement& q) {
  KnowledgeDocument d;
  d.id = q.getColumn(0).getInt64();
  d.fileName = text(q.getColumn(1));
  d.importDate = QDateTime::fromMSecsSinceEpoch(q.getColumn(2).getInt64());
  d.totalTokens = q.getColumn(3).getInt64();
  d.collectionId = q.getColumn(4).getInt64();
  d.chunkCount = q.getColumn(5).getInt64();
  if (!q.getColumn(6).isNull()) d.filePath = text(q.getColumn(6));
  return d;
}

// A chunk's pages and a document's path as stored: NULL when unknown.
std::optional<PageRange> pagesFrom(const SQLite::Column& first, const SQLite::Column& last) {
  if (first.isNull()) return std::nullopt;
  const int from = first.getInt();
  return PageRange{from, last.isNull() ? from : std::max(from, last.getInt())};
}

void bindPages(SQLite::Statement& q, int firstIndex, const std::optional<PageRange>& pages) {
  if (pages) {
    q.bind(firstIndex, pages->first);
    q.bind(firstIndex + 1, pages->last);
  } else {
    q.bind(firstIndex);
    q.bind(firstIndex + 1);
  }
}

void bindPath(SQLite::Statement& q, int index, const QString& path) {
  if (path.isEmpty())
    q.bind(index);
  else
    q.bind(index, utf8(path));
}

// Reverses the raw copy of floats that putDocument() binds as a blob, in the machine's own byte
// order. With 4-byte floats, a blob of 1536 bytes gives 384 values; a remainder shorter than one
// float is dropped. NULL, for a chunk without an embedding, gives an empty list.
QList<float> vectorFrom(const SQLite::Column& c) {
  if (c.isNull()) return {};
  const int bytes = c.getBytes();
  QList<float> v(bytes / int(sizeof(float)));
  // An empty blob may come with a null pointer, which memcpy must not be given.
  if (!v.isEmpty()) std::memcpy(v.data(), c.getBlob(), std::size_t(v.size()) * sizeof(float));
  return v;
}

// Deletes the rows of `table` with the given ids in one transaction.
void deleteRows(SQLite::Database& db, const char* table, const QList<qint64>& ids) {
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  // A table name cannot be a bound parameter, so it is joined into the SQL; the callers pass
  // literals. An id without a row deletes nothing and is no error.
  SQLite::Statement q(db, std::string("DELETE FROM ") + table + " WHERE id = ?");
  for (qint64 id : ids) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset. On the first
    // round the reset changes nothing.
    q.reset();
    q.bind(1, static_cast<int64_t>(id));
    q.exec();
  }
  tx.commit();
}

// The one length of the chunks' vectors; 0 when none has one.
int lengthOfVectors(const QList<DocumentChunk>& chunks) {
  // 0 stands for "no vector seen yet", which works because empty embeddings are skipped before the
  // comparison. Sizes 384, 0, 384 give 384; sizes 384, 768 throw at the second vector.
  int length = 0;
  for (const DocumentChunk& c : chunks) {
    if (c.embedding.isEmpty()) continue;
    if (length != 0 && c.embedding.size() != length)
      throw AppError(QStringLiteral("The embeddings of one document differ in length (%1 and %2).")
                         .arg(length)
                         .arg(c.embedding.size()));
    length = int(c.embedding.size());
  }
  return length;
}

}  // namespace

QString VectorStore::defaultPath() { return documentsDir() + QLatin1Char('/') + QLatin1String(kDirectoryName); }

VectorStore::VectorStore(QString directory, QObject* parent)
    : QObject(parent), m_directory(std::move(directory)), m_index(std::make_unique<ChunkIndex>(m_directory)) {
  StoreConnection::Sinks sinks;
  // Told on this object's thread, before the write's caller resumes.
  sinks.changed = [this](int tables) {
    QMetaObject::invokeMethod(
        this, [this, tables] { emit tablesChanged(tables); }, Qt::QueuedConnection);
  };
  auto connection = std::make_unique<StoreConnection>(QDir(m_directory).filePath(QLatin1String(kDatabaseFile)),
                                                      kBusyTimeoutMs, std::move(sinks), &VectorStoreSchema::migrate);
  m_worker = std::make_unique<StoreWorker>(QStringLiteral("vantrell-knowledge"), std::move(connection));
}

// Has to finish before the members are destroyed: the last job still uses m_index through a raw
// pointer.
VectorStore::~VectorStore() { shutdown(); }

// Asks the ChunkIndex directly instead of queueing a job, so it does not open the store and also
// works after shutdown().
int VectorStore::indexRebuilds() const { return m_index->rebuilds(); }

// The worker is gone only after shutdown(); close() leaves it in place, so operations after a
// close() still pass here.
StoreWorker& VectorStore::worker() const {
  if (!m_worker) throw AppError(QStringLiteral("The knowledge base is closed."));
  return *m_worker;
}

// The path the operations take to the database. The job runs on the worker with the store already
// open, and an exception it throws reaches whoever awaits the task. `writes` is the mask of tables
// the job changes, handed on to the worker with it; jobs that only read leave it out.
template <typename T>
QCoro::Task<T> VectorStore::run(std::function<T(SQLite::Database&, ChunkIndex&)> job, int writes) {
  StoreWorker& onWorker = worker();
  auto task = onWorker.run<T>(
      [directory = m_directory, index = m_index.get(), job = std::move(job)](StoreConnection& connection) -> T {
        // Runs ahead of every job, not just the first, which is why an operation after close()
        // opens the file and loads the index again.
        return job(openStore(connection, *index, directory), *index);
      },
      writes);
  if constexpr (std::is_void_v<T>) {
    co_await std::move(task);
  } else {
    co_return co_await std::move(task);
  }
}

// The empty job does nothing itself; run() opens the store around it. Awaiting this brings out a
// failure to create the folder, migrate the file or load the index before any real operation is
// tried.
QCoro::Task<void> VectorStore::open() {
  auto task = run<void>([](SQLite::Database&, ChunkIndex&) {});
  co_await std::move(task);
}

// Id 0 means a new collection, and the id SQLite chose is returned. Any other id is an upsert: the
// row is created under that id if there is none, otherwise its name, description and colour are
// all overwritten.
QCoro::Task<qint64> VectorStore::putCollection(KnowledgeCollection c) {
  auto task = run<qint64>(
      [c](SQLite::Database& db, ChunkIndex&) -> qint64 {
        if (c.id == 0) {
          SQLite::Statement q(db, "INSERT INTO knowledge_collections (name, description, color_hex) VALUES (?, ?, ?)");
          q.bind(1, utf8(c.name));
          q.bind(2, utf8(c.description));
          q.bind(3, utf8(c.colorHex));
          q.exec();
          return db.getLastInsertRowid();
        }
        SQLite::Statement q(db,
                            "INSERT INTO knowledge_collections (id, name, description, color_hex) VALUES (?, ?, ?, ?)"
                            " ON CONFLICT (id) DO UPDATE SET name = excluded.name,"
                            " description = excluded.description, color_hex = excluded.color_hex");
        q.bind(1, static_cast<int64_t>(c.id));
        q.bind(2, utf8(c.name));
        q.bind(3, utf8(c.description));
        q.bind(4, utf8(c.colorHex));
        q.exec();
        // Not the last insert rowid here: SQLite leaves that unchanged when the upsert ends in an
        // update, so it could belong to some earlier insert.
        return c.id;
      },
      Collections);
  co_return co_await std::move(task);
}

QCoro::Task<std::optional<KnowledgeCollection>> VectorStore::getCollection(qint64 id) {
  auto task = run<std::optional<KnowledgeCollection>>(
      [id](SQLite::Database& db, ChunkIndex&) -> std::optional<KnowledgeCollection> {
        SQLite::Statement q(db, "SELECT id, name, description, color_hex FROM knowledge_collections WHERE id = ?");
        q.bind(1, static_cast<int64_t>(id));
        if (!q.executeStep()) return std::nullopt;
        return readCollection(q);
      });
  co_return co_await std::move(task);
}

QCoro::Task<QList<KnowledgeCollection>> VectorStore::allCollections() {
  auto task = run<QList<KnowledgeCollection>>([](SQLite::Database& db, ChunkIndex&) {
    QList<KnowledgeCollection> out;
    SQLite::Statement q(db, "SELECT id, name, description, color_hex FROM knowledge_collections ORDER BY id");
    while (q.executeStep()) out.append(readCollection(q));
    return out;
  });
  co_return co_await std::move(task);
}

QCoro::Task<QList<KnowledgeCollection>> VectorStore::visibleCollections() {
  auto task = run<QList<KnowledgeCollection>>([](SQLite::Database& db, ChunkIndex&) {
    QList<KnowledgeCollection> out;
    // substr, not LIKE: "_" is a wildcard for LIKE.
    SQLite::Statement q(db,
                        "SELECT id, name, description, color_hex FROM knowledge_collections"
                        " WHERE substr(name, 1, length(?1)) <> ?1 ORDER BY id");
    q.bind(1, KnowledgeCollection::kSessionPrefix);
    while (q.executeStep()) out.append(readCollection(q));
    return out;
  });
  co_return co_await std::move(task);
}

// The comparison is exact, including case. Names are not unique in the schema, so among equal ones
// the lowest id is returned.
QCoro::Task<std::optional<KnowledgeCollection>> VectorStore::findCollectionByName(QString name) {
  auto task = run<std::optional<KnowledgeCollection>>(
      [name](SQLite::Database& db, ChunkIndex&) -> std::optional<KnowledgeCollection> {
        SQLite::Statement q(db,
                            "SELECT id, name, description, color_hex FROM knowledge_collections"
                            " WHERE name = ? ORDER BY id LIMIT 1");
        q.bind(1, utf8(name));
        if (!q.executeStep()) return std::nullopt;
        return readCollection(q);
      });
  co_return co_await std::move(task);
}

// Deletes the collection's row alone. Its documents keep their collection_id, and their vectors
// stay in the index under that group until the documents and chunks are removed or moved.
QCoro::Task<void> VectorStore::removeCollection(qint64 id) {
  auto task = run<void>(
      [id](SQLite::Database& db, ChunkIndex&) {
        SQLite::Statement q(db, "DELETE FROM knowledge_collections WHERE id = ?");
        q.bind(1, static_cast<int64_t>(id));
        q.exec();
      },
      Collections);
  co_await std::move(task);
}

QCoro::Task<qint64> VectorStore::putDocument(KnowledgeDocument document, QList<DocumentChunk> newChunks,
                                             std::optional<qint64> vectorsGeneration) {
  // Checked before anything is written: vectors of two lengths in one index
  // cannot be compared.
  const int length = lengthOfVectors(newChunks);
  auto task = run<qint64>(
      [document, length, vectorsGeneration, chunks = std::move(newChunks)](SQLite::Database& db,
                                                                           ChunkIndex& chunkIndex) -> qint64 {
        VectorIndex* index = &chunkIndex.inStep(db);
        qint64 id = document.id;
        bool regroup = false;
        {
          // Immediate: it reads before it writes (see migrate()).
          SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
          if (vectorsGeneration && length != 0 && ChunkIndex::vectorsGeneration(db) != *vectorsGeneration)
            throw AppError(QStringLiteral(
                "The knowledge base was embedded again with another model while %1 was being imported. "
                "Import it again.")
                               .arg(document.fileName));
          bool adopt = false;
          if (length != 0) {
            const std::optional<int> held = ChunkIndex::heldDimension(db);
            if (held && *held != length) throw DimensionMismatchError(length, *held);
            if (ChunkIndex::recordedDimension(db) != length) ChunkIndex::recordDimension(db, length);
            adopt = index->dimension() != length;
          }
          if (id == 0) {
            SQLite::Statement q(db,
                                "INSERT INTO knowledge_documents (file_name, import_date, total_tokens, collection_id,"
                                " file_path) VALUES (?, ?, ?, ?, ?)");
            q.bind(1, utf8(document.fileName));
            q.bind(2, static_cast<int64_t>(document.importDate.toMSecsSinceEpoch()));
            q.bind(3, static_cast<int64_t>(document.totalTokens));
            q.bind(4, static_cast<int64_t>(document.collectionId));
            bindPath(q, 5, document.filePath);
            q.exec();
            id = db.getLastInsertRowid();
          } else {
            SQLite::Statement old(db, "SELECT collection_id FROM knowledge_documents WHERE id = ?");
            old.bind(1, static_cast<int64_t>(id));
            regroup = old.executeStep() && old.getColumn(0).getInt64() != document.collectionId;
            SQLite::Statement q(
                db,
                "INSERT INTO knowledge_documents (id, file_name, import_date, total_tokens, collection_id,"
                " file_path) VALUES (?, ?, ?, ?, ?, ?)"
                " ON CONFLICT (id) DO UPDATE SET file_name = excluded.file_name,"
                " import_date = excluded.import_date, total_tokens = excluded.total_tokens,"
                " collection_id = excluded.collection_id, file_path = excluded.file_path");
            q.bind(1, static_cast<int64_t>(id));
            q.bind(2, utf8(document.fileName));
            q.bind(3, static_cast<int64_t>(document.importDate.toMSecsSinceEpoch()));
            q.bind(4, static_cast<int64_t>(document.totalTokens));
            q.bind(5, static_cast<int64_t>(document.collectionId));
            bindPath(q, 6, document.filePath);
            q.exec();
          }
          SQLite::Statement insert(db,
                                   "INSERT INTO document_chunks (content, embedding, document_id, page_first,"
                                   " page_last) VALUES (?, ?, ?, ?, ?)");
          std::vector<std::pair<qint64, const QList<float>*>> added;
          for (const DocumentChunk& c : chunks) {
            insert.reset();
            insert.bind(1, utf8(c.content));
            if (c.embedding.isEmpty())
              insert.bind(2);
            else
              insert.bind(2, c.embedding.constData(), int(c.embedding.size() * sizeof(float)));
            insert.bind(3, static_cast<int64_t>(id));
            bindPages(insert, 4, c.pages);
            insert.exec();
            if (!c.embedding.isEmpty()) added.emplace_back(db.getLastInsertRowid(), &c.embedding);
          }
          tx.commit();
          // The index follows only what was committed.
          try {
            if (adopt) index = &chunkIndex.restartEmpty(length);
            for (const auto& [chunkId, vector] : added) index->add(chunkId, document.collectionId, vector->constData());
            if (regroup) {
              SQLite::Statement q(db, "SELECT id FROM document_chunks WHERE document_id = ?");
              q.bind(1, static_cast<int64_t>(id));
              while (q.executeStep()) index->setGroup(q.getColumn(0).getInt64(), document.collectionId);
            }
          } catch (...) {
            // Committed data stays; the index catches up from the file.
            chunkIndex.reconcile(db);
          }
          chunkIndex.markChanged();
        }
        return id;
      },
      Documents | Chunks);
  co_return co_await std::move(task);
}

QCoro::Task<std::optional<KnowledgeDocument>> VectorStore::getDocument(qint64 id) {
  auto task = run<std::optional<KnowledgeDocument>>(
      [id](SQLite::Database& db, ChunkIndex&) -> std::optional<KnowledgeDocument> {
        SQLite::Statement q(db, std::string(kDocumentColumns) + "WHERE d.id = ?");
        q.bind(1, static_cast<int64_t>(id));
        if (!q.executeStep()) return std::nullopt;
        return readDocument(q);
      });
  co_return co_await std::move(task);
}

// Newest import first; documents imported in the same millisecond are ordered by descending id.
QCoro::Task<QList<KnowledgeDocument>> VectorStore::documentsOfCollection(qint64 collectionId, QString nameFilter) {
  auto task = run<QList<KnowledgeDocument>>([collectionId, nameFilter](SQLite::Database& db, ChunkIndex&) {
    SQLite::Statement q(
        db, std::string(kDocumentColumns) + "WHERE d.collection_id = ? ORDER BY d.import_date DESC, d.id DESC");
    q.bind(1, static_cast<int64_t>(collectionId));
    QList<KnowledgeDocument> out;
    while (q.executeStep()) {
      KnowledgeDocument d = readDocument(q);
      // Filtered here: SQLite's case folding covers ASCII only.
      if (documentNameMatches(d, nameFilter)) out.append(std::move(d));
    }
    return out;
  });
  co_return co_await std::move(task);
}

// Removes the document rows alone. Their chunks remain stored and searchable until removeChunks()
// is called with the ids from chunkIdsOfDocument(); in the meantime nearestChunks() returns such
// chunks without a document.
QCoro::Task<void> VectorStore::removeDocuments(QList<qint64> ids) {
  auto task =
      run<void>([ids](SQLite::Database& db, ChunkIndex&) { deleteRows(db, "knowledge_documents", ids); }, Documents);
  co_await std::move(task);
}

QCoro::Task<QList<qint64>> VectorStore::chunkIdsOfDocument(qint64 documentId) {
  auto task = run<QList<qint64>>([documentId](SQLite::Database& db, ChunkIndex&) {
    SQLite::Statement q(db, "SELECT id FROM document_chunks WHERE document_id = ? ORDER BY id");
    q.bind(1, static_cast<int64_t>(documentId));
    QList<qint64> out;
    while (q.executeStep()) out.append(q.getColumn(0).getInt64());
    return out;
  });
  co_return co_await std::move(task);
}

QCoro::Task<QList<DocumentChunk>> VectorStore::chunksOfDocument(qint64 documentId) {
  auto task = run<QList<DocumentChunk>>([documentId](SQLite::Database& db, ChunkIndex&) {
    SQLite::Statement q(db, std::string(kChunkColumns) + "WHERE document_id = ? ORDER BY id");
    q.bind(1, static_cast<int64_t>(documentId));
    QList<DocumentChunk> out;
    while (q.executeStep())
      out.append({q.getColumn(0).getInt64(), text(q.getColumn(1)), vectorFrom(q.getColumn(2)),
                  q.getColumn(3).getInt64(), std::nullopt, pagesFrom(q.getColumn(4), q.getColumn(5))});
    return out;
  });
  co_return co_await std::move(task);
}

QCoro::Task<void> VectorStore::removeChunks(QList<qint64> ids) {
  auto task = run<void>(
      [ids](SQLite::Database& db, ChunkIndex& chunkIndex) {
        // Commits before the index is touched, so a failed delete leaves the index as it was.
        deleteRows(db, "document_chunks", ids);
        VectorIndex& index = chunkIndex.inStep(db);
        // VectorIndex::remove ignores unknown labels, so ids of chunks without an embedding, or
        // already gone, can be passed.
        for (qint64 id : ids) index.remove(id);
        chunkIndex.markChanged();
      },
      Chunks);
  co_await std::move(task);
}

QCoro::Task<qint64> VectorStore::chunkCount() {
  auto task = run<qint64>([](SQLite::Database& db, ChunkIndex&) -> qint64 {
    return db.execAndGet("SELECT COUNT(*) FROM document_chunks").getInt64();
  });
  co_return co_await std::move(task);
}

namespace {

// The chunks with these ids, each with its document, in the order given;
// ids no longer stored are left out.
QList<DocumentChunk> chunksWithDocuments(SQLite::Database& db, const std::vector<qint64>& ids) {
  SQLite::Statement chunk(db, std::string(kChunkColumns) + "WHERE id = ?");
  SQLite::Statement doc(db, std::string(kDocumentColumns) + "WHERE d.id = ?");
  std::unordered_map<qint64, std::optional<KnowledgeDocument>> documents;
  QList<DocumentChunk> out;
  for (qint64 id : ids) {
    chunk.reset();
    chunk.bind(1, static_cast<int64_t>(id));
    if (!chunk.executeStep()) continue;
    DocumentChunk c{chunk.getColumn(0).getInt64(), text(chunk.getColumn(1)), vectorFrom(chunk.getColumn(2)),
                    chunk.getColumn(3).getInt64(), std::nullopt,
                    pagesFrom(chunk.getColumn(4), chunk.getColumn(5))};
    auto it = documents.find(c.documentId);
    if (it == documents.end()) {
      doc.reset();
      doc.bind(1, static_cast<int64_t>(c.documentId));
      std::optional<KnowledgeDocument> d;
      if (doc.executeStep()) d = readDocument(doc);
      it = documents.emplace(c.documentId, d).first;
    }
    c.document = it->second;
    out.append(std::move(c));
  }
  return out;
}

}  // namespace

// The inner join leaves out chunks whose document row is gone. The texts come in the order in
// which the chunks were stored.
QCoro::Task<QStringList> VectorStore::chunkTextsOfCollection(qint64 collectionId) {
  auto task = run<QStringList>([collectionId](SQLite::Database& db, ChunkIndex&) {
    SQLite::Statement q(db,
                        "SELECT c.content FROM document_chunks c JOIN knowledge_documents d ON d.id = c.document_id"
                        " WHERE d.collection_id = ? ORDER BY c.id");
    q.bind(1, static_cast<int64_t>(collectionId));
    QStringList out;
    while (q.executeStep()) out.append(text(q.getColumn(0)));
    return out;
  });
  co_return co_await std::move(task);
}

QCoro::Task<QList<ChunkMatch>> VectorStore::nearestChunks(QList<float> query, int k,
                                                          std::optional<QList<qint64>> collectionIds) {
  auto task = searchChunks(QString(), std::move(query), k, std::move(collectionIds), SearchMode::meaningOnly);
  co_return co_await std::move(task);
}

namespace {

// The cosine distance of a stored vector to the query: 1 for a chunk
// without a vector or with one of another length.
double distanceTo(const QList<float>& query, const QList<float>& stored) {
  if (stored.isEmpty() || stored.size() != query.size()) return 1.0;
  double dot = 0, qq = 0, ss = 0;
  for (qsizetype i = 0; i < query.size(); ++i) {
    dot += double(query[i]) * stored[i];
    qq += double(query[i]) * query[i];
    ss += double(stored[i]) * stored[i];
  }
  if (qq == 0 || ss == 0) return 1.0;
  return std::clamp(1.0 - dot / std::sqrt(qq * ss), 0.0, 2.0);
}

// Keyword matches best first: the higher score, then the lower id.
constexpr auto scoredBefore = [](const std::pair<qint64, double>& a, const std::pair<qint64, double>& b) {
  return a.second != b.second ? a.second > b.second : a.first < b.first;
};

// The best `k` keyword matches of the FTS5 expression, best first, with
// their BM25 scores (higher is better), within the bookshelves when given.
std::vector<std::pair<qint64, double>> keywordMatches(SQLite::Database& db, const QString& expression, int k,
                                                      const std::optional<QList<qint64>>& collectionIds) {
  std::vector<std::pair<qint64, double>> out;
  if (expression.isEmpty() || k <= 0) return out;
  std::string sql;
  const char* rank = collectionIds ? "k.rank" : "rank";
  if (collectionIds) {
    if (collectionIds->isEmpty()) return out;
    std::string list;
    for (qint64 id : *collectionIds) list += (list.empty() ? "" : ",") + std::to_string(id);
    sql = "SELECT k.rowid, k.rank FROM chunk_keywords k JOIN document_chunks c ON c.id = k.rowid"
          " JOIN knowledge_documents d ON d.id = c.document_id"
          " WHERE chunk_keywords MATCH ?1 AND d.collection_id IN (" + list + ")";
  } else {
    sql = "SELECT rowid, rank FROM chunk_keywords WHERE chunk_keywords MATCH ?1";
  }
  // Every match (INT_MAX): no order in SQL, the caller picks the best.
  const bool limited = k != INT_MAX;
  if (limited) sql += std::string(" ORDER BY ") + rank + " LIMIT ?2";
  SQLite::Statement q(db, sql);
  q.bind(1, utf8(expression));
  if (limited) q.bind(2, k);
  // FTS5's rank is the BM25 score negated: more negative is better.
  while (q.executeStep()) out.emplace_back(q.getColumn(0).getInt64(), -q.getColumn(1).getDouble());
  return out;
}

// A question of words that many chunks hold (the, data, report) matches a
// large share of the store, and FTS5 scores every match to rank them. Such a
// question is ranked here instead, with the same BM25 (FTS5's bm25() with
// its k1 = 1.2 and b = 0.75, summed over the terms in query order, so the
// scores are FTS5's to the last bit): each term's occurrences are read from
// the index's vocabulary, each matching chunk's BM25 is bounded from above
// without its length (it holds at least the occurrences counted), and only
// the chunks whose bound reaches the k-th best score so far have their length
// read and are scored: the same k best as scoring every match. The weight of
// the list is judged from an even sample of the matches (kBroadSample).
constexpr double kBm25K1 = 1.2;
constexpr double kBm25B = 0.75;
// Summed document counts of the terms above which a question counts as broad.
constexpr std::int64_t kBroadMatches = 10000;
constexpr std::size_t kBroadSample = 1024;

struct KeywordList {
  std::vector<std::pair<qint64, double>> best;  // best first
  std::vector<double> sample;                   // scores of an even sample of the matches
  std::size_t matches = 0;
};

// SQLite's (and FTS5's) variable-length integer.
bool readVarint(const unsigned char*& p, const unsigned char* end, std::uint64_t& v) {
  v = 0;
  for (int i = 0; i < 9; ++i) {
    if (p == end) return false;
    const unsigned char b = *p++;
    if (i == 8) {
      v = (v << 8) | b;
      return true;
    }
    v = (v << 7) | (b & 0x7f);
    if (!(b & 0x80)) return true;
  }
  return true;
}

// The single-token terms of an FTS5 expression made by KeywordQuery, as the
// index's unicode61 tokenizer stores them; none when a term is a phrase or
// holds a character whose folding is not plain ASCII lower case.
std::optional<std::vector<std::string>> plainTerms(const QString& expression) {
  std::vector<std::string> terms;
  for (const QString& quoted : expression.split(QStringLiteral(" OR "))) {
    if (quoted.size() < 3) return std::nullopt;
    std::string term;
    for (QChar c : quoted.mid(1, quoted.size() - 2)) {
      const char16_t u = c.unicode();
      if (u >= 'A' && u <= 'Z') term += char(u - 'A' + 'a');
      else if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) term += char(u);
      else return std::nullopt;
    }
    terms.push_back(std::move(term));
  }
  return terms;
}

std::optional<KeywordList> broadKeywordMatches(SQLite::Database& db, const QString& expression, int k, bool sampled) {
  if (expression.isEmpty() || k <= 0) return std::nullopt;
  const auto terms = plainTerms(expression);
  if (!terms) return std::nullopt;
  // One read transaction for the many small reads below, not one each.
  db.exec("SAVEPOINT broad_keywords");
  struct Release {
    SQLite::Database& db;
    ~Release() {
      try {
        db.exec("RELEASE broad_keywords");
      } catch (const SQLite::Exception&) {
      }
    }
  } release{db};
  db.exec("CREATE VIRTUAL TABLE IF NOT EXISTS temp.chunk_keyword_terms USING fts5vocab(main, chunk_keywords, row)");
  db.exec("CREATE VIRTUAL TABLE IF NOT EXISTS temp.chunk_keyword_instances"
          " USING fts5vocab(main, chunk_keywords, instance)");
  std::vector<double> hits;
  std::int64_t total = 0;
  {
    SQLite::Statement q(db, "SELECT doc FROM temp.chunk_keyword_terms WHERE term = ?");
    for (const std::string& t : *terms) {
      q.bind(1, t);
      const std::int64_t n = q.executeStep() ? q.getColumn(0).getInt64() : 0;
      q.reset();
      hits.push_back(double(n));
      total += n;
    }
  }
  if (total <= kBroadMatches) return std::nullopt;
  // The index's row count and token total: its averages record.
  double rows = 0, tokens = 0;
  {
    SQLite::Statement q(db, "SELECT block FROM chunk_keywords_data WHERE id = 1");
    if (!q.executeStep()) return std::nullopt;
    const SQLite::Column block = q.getColumn(0);
    const auto* p = static_cast<const unsigned char*>(block.getBlob());
    const auto* end = p + block.getBytes();
    std::uint64_t v = 0;
    if (!readVarint(p, end, v)) return std::nullopt;
    rows = double(v);
    while (p != end && readVarint(p, end, v)) tokens += double(v);
  }
  if (rows <= 0 || tokens <= 0) return std::nullopt;
  const double averageLength = tokens / rows;
  std::vector<double> idf;
  for (double n : hits) {
    const double w = std::log((rows - n + 0.5) / (n + 0.5));
    idf.push_back(w <= 0.0 ? 1e-6 : w);
  }
  // Per term its chunks in id order, with the occurrences in each.
  std::vector<std::vector<std::pair<qint64, int>>> postings(terms->size());
  {
    SQLite::Statement q(db, "SELECT doc FROM temp.chunk_keyword_instances WHERE term = ?");
    for (std::size_t t = 0; t < terms->size(); ++t) {
      q.bind(1, (*terms)[t]);
      auto& list = postings[t];
      while (q.executeStep()) {
        const qint64 doc = q.getColumn(0).getInt64();
        if (!list.empty() && list.back().first == doc) ++list.back().second;
        else list.emplace_back(doc, 1);
      }
      q.reset();
      if (!std::is_sorted(list.begin(), list.end())) {
        std::sort(list.begin(), list.end());
        std::vector<std::pair<qint64, int>> merged;
        for (const auto& e : list) {
          if (!merged.empty() && merged.back().first == e.first) merged.back().second += e.second;
          else merged.push_back(e);
        }
        list.swap(merged);
      }
    }
  }
  // The matches in id order, each with its terms' counts (term order).
  struct Match {
    qint64 id;
    std::uint32_t first;  // into counts
    std::uint32_t size;
    double bound;
  };
  std::vector<Match> matches;
  std::vector<std::pair<std::uint32_t, int>> counts;  // (term, occurrences)
  std::vector<std::size_t> at(terms->size(), 0);
  const auto bm25 = [&](const Match& m, double length) {
    double score = 0;
    for (std::uint32_t i = m.first; i < m.first + m.size; ++i) {
      const double f = counts[i].second;
      score += idf[counts[i].first] * ((f * (kBm25K1 + 1.0)) /
                                       (f + kBm25K1 * (1 - kBm25B + kBm25B * length / averageLength)));
    }
    return score;
  };
  while (true) {
    qint64 next = LLONG_MAX;
    for (std::size_t t = 0; t < postings.size(); ++t)
      if (at[t] < postings[t].size()) next = std::min(next, postings[t][at[t]].first);
    if (next == LLONG_MAX) break;
    Match m{next, std::uint32_t(counts.size()), 0, 0};
    int held = 0;
    for (std::size_t t = 0; t < postings.size(); ++t)
      if (at[t] < postings[t].size() && postings[t][at[t]].first == next) {
        counts.emplace_back(std::uint32_t(t), postings[t][at[t]].second);
        held += postings[t][at[t]].second;
        ++at[t];
        ++m.size;
      }
    // A chunk is at least as long as the occurrences it holds.
    m.bound = bm25(m, double(held)) * (1 + 1e-12);
    matches.push_back(m);
  }
  KeywordList out;
  out.matches = matches.size();
  SQLite::Statement sizes(db, "SELECT sz FROM chunk_keywords_docsize WHERE id = ?");
  const auto score = [&](const Match& m) {
    sizes.bind(1, static_cast<std::int64_t>(m.id));
    double length = 0;
    if (sizes.executeStep()) {
      const SQLite::Column sz = sizes.getColumn(0);
      const auto* p = static_cast<const unsigned char*>(sz.getBlob());
      const auto* end = p + sz.getBytes();
      std::uint64_t v = 0;
      while (p != end && readVarint(p, end, v)) length += double(v);
    }
    sizes.reset();
    return bm25(m, length);
  };
  if (sampled) {
    const std::size_t step = (matches.size() + kBroadSample - 1) / kBroadSample;
    for (std::size_t i = 0; i < matches.size(); i += step) out.sample.push_back(score(matches[i]));
  }
  const auto better = scoredBefore;
  // Highest bound first; the k best so far in a heap whose top is the worst.
  const auto lowerBound = [&](std::size_t a, std::size_t b) { return matches[a].bound < matches[b].bound; };
  std::vector<std::size_t> byBound(matches.size());
  for (std::size_t i = 0; i < byBound.size(); ++i) byBound[i] = i;
  std::make_heap(byBound.begin(), byBound.end(), lowerBound);
  auto& best = out.best;
  while (!byBound.empty()) {
    const Match& m = matches[byBound.front()];
    if (best.size() == std::size_t(k) && m.bound < best.front().second) break;
    std::pop_heap(byBound.begin(), byBound.end(), lowerBound);
    byBound.pop_back();
    best.emplace_back(m.id, score(m));
    std::push_heap(best.begin(), best.end(), better);
    if (best.size() > std::size_t(k)) {
      std::pop_heap(best.begin(), best.end(), better);
      best.pop_back();
    }
  }
  std::sort(best.begin(), best.end(), better);
  return out;
}

}  // namespace

QCoro::Task<QList<ChunkMatch>> VectorStore::searchChunks(QString text, QList<float> query, int k,
                                                         std::optional<QList<qint64>> collectionIds,
                                                         SearchMode mode, Fusion fusion) {
  auto task = run<QList<ChunkMatch>>([text, query, k, collectionIds, mode, fusion](SQLite::Database& db,
                                                                                   ChunkIndex& chunkIndex) {
    struct Found {
      int meaning = 0;
      int keyword = 0;
      double distance = -1;  // from the index; -1 until known
    };
    std::unordered_map<qint64, Found> found;
    std::vector<qint64> order;
    const auto note = [&](qint64 id) -> Found& {
      auto [it, added] = found.try_emplace(id);
      if (added) order.push_back(id);
      return it->second;
    };
    if (k <= 0) return QList<ChunkMatch>();
    // Weighing a list takes a view of its candidates beyond the k wanted.
    const bool weighed = mode == SearchMode::hybrid && fusion == Fusion::byEvidence;
    const int depth = weighed ? std::max(k, kFusionDepth) : k;
    // For weighing: how the scores of all the chunks searched spread, the
    // vectors' by an even sample of them, the keywords' in full or, for a
    // broad question over all shelves, by an even sample of the matches (the
    // chunks they do not match score 0).
    std::vector<double> meaningSample;
    std::vector<double> keywordScores;
    std::size_t population = 0;
    double meaningBest = 0;
    double keywordBest = 0;
    std::size_t keywordMatched = 0;
    bool meaningFound = false;
    if (mode != SearchMode::keywordsOnly) {
      VectorIndex& index = chunkIndex.inStep(db);
      if (index.size() != 0) {
        if (query.size() != index.dimension()) throw DimensionMismatchError(int(query.size()), index.dimension());
        std::vector<VectorIndex::Hit> hits;
        std::vector<std::int64_t> groups;
        if (collectionIds) {
          groups.assign(collectionIds->begin(), collectionIds->end());
          hits = index.searchGroups(query.constData(), depth, groups);
        } else {
          hits = index.search(query.constData(), depth);
        }
        int rank = 0;
        for (const auto& h : hits) {
          Found& f = note(h.label);
          f.meaning = ++rank;
          // 1 − dot of two unit vectors can come out a hair below 0 by rounding.
          f.distance = std::max(0.0, double(h.distance));
        }
        if (weighed && !hits.empty()) {
          meaningFound = true;
          meaningBest = 1.0 - std::max(0.0, double(hits.front().distance));
          for (float d : index.sampleDistances(query.constData(), kFusionSample, collectionIds ? &groups : nullptr,
                                               &population))
            meaningSample.push_back(1.0 - double(d));
        }
      }
    }
    if (mode != SearchMode::meaningOnly) {
      const QString expression = KeywordQuery::fromText(text);
      std::optional<KeywordList> broad;
      if (!collectionIds) broad = broadKeywordMatches(db, expression, depth, weighed);
      std::vector<std::pair<qint64, double>> matches;
      if (broad) {
        matches = std::move(broad->best);
        keywordScores = std::move(broad->sample);
        keywordMatched = broad->matches;
        if (!matches.empty()) keywordBest = matches.front().second;
      } else {
        matches = keywordMatches(db, expression, weighed ? INT_MAX : depth, collectionIds);
      }
      if (weighed && !broad) {
        for (const auto& m : matches) keywordScores.push_back(m.second);
        keywordMatched = matches.size();
        const auto better = scoredBefore;
        if (matches.size() > std::size_t(depth)) {
          std::nth_element(matches.begin(), matches.begin() + depth, matches.end(), better);
          matches.resize(std::size_t(depth));
        }
        std::sort(matches.begin(), matches.end(), better);
        if (!matches.empty()) keywordBest = matches.front().second;
      }
      int rank = 0;
      for (const auto& m : matches) note(m.first).keyword = ++rank;
    }
    double meaningWeight = 1;
    double keywordWeight = 1;
    if (meaningFound && !keywordScores.empty()) {
      meaningWeight = ListEvidence::weight(meaningBest, meaningSample, 0, population);
      // The chunks matching none score 0; with the matches sampled, as many
      // of them as the sample's share of the matches.
      const double unmatchedAll = population > keywordMatched ? double(population - keywordMatched) : 0.0;
      const auto unmatched =
          std::size_t(std::llround(unmatchedAll * double(keywordScores.size()) / double(keywordMatched)));
      keywordWeight = ListEvidence::weight(keywordBest, keywordScores, unmatched, population);
      // Neither stands out: plain reciprocal rank.
      if (meaningWeight == 0 && keywordWeight == 0) meaningWeight = keywordWeight = 1;
    }
    const auto score = [&](const Found& f) {
      double s = 0;
      if (f.meaning) s += meaningWeight / (kRankFusion + f.meaning);
      if (f.keyword) s += keywordWeight / (kRankFusion + f.keyword);
      return s;
    };
    const auto bestRank = [](const Found& f) {
      return std::min(f.meaning ? f.meaning : INT_MAX, f.keyword ? f.keyword : INT_MAX);
    };
    // Equal scores (one list's n-th against the other's n-th) go to the
    // keyword hit: it holds the user's words, which a near vector need not;
    // then (the hits of a list weighed 0) to the better place in its list;
    // then to the lower id, so that the order never depends on the map.
    std::stable_sort(order.begin(), order.end(), [&](qint64 a, qint64 b) {
      const Found& fa = found.at(a);
      const Found& fb = found.at(b);
      const double sa = score(fa), sb = score(fb);
      if (sa != sb) return sa > sb;
      if ((fa.keyword != 0) != (fb.keyword != 0)) return fa.keyword != 0;
      if (bestRank(fa) != bestRank(fb)) return bestRank(fa) < bestRank(fb);
      return a < b;
    });
    if (order.size() > std::size_t(k)) order.resize(std::size_t(k));
    QList<ChunkMatch> out;
    for (const DocumentChunk& c : chunksWithDocuments(db, order)) {
      const Found& f = found.at(c.id);
      const double distance = f.distance >= 0 ? f.distance : distanceTo(query, c.embedding);
      out.append({c, distance, f.meaning, f.keyword});
    }
    return out;
  });
  co_return co_await std::move(task);
}

namespace {

struct KeywordBuildStep {
  VectorStore::KeywordIndexProgress progress;
  bool finished = true;
};

std::optional<qint64> metaNumber(SQLite::Database& db, const char* key) {
  SQLite::Statement q(db, "SELECT CAST(value AS INTEGER) FROM knowledge_meta WHERE key = ?");
  q.bind(1, key);
  if (!q.executeStep()) return std::nullopt;
  return q.getColumn(0).getInt64();
}

// Indexes the next batch of chunks waiting for the keyword index, and moves
// the build's place past them, in one transaction.
KeywordBuildStep indexKeywordBatch(SQLite::Database& db, int batch) {
  // Plain reads first: a file that needs no build takes no write lock.
  if (!metaNumber(db, "keyword_build_next")) return {};
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  const std::optional<qint64> next = metaNumber(db, "keyword_build_next");
  const std::optional<qint64> end = metaNumber(db, "keyword_build_end");
  if (!next || !end) return {};
  qint64 last = 0;
  bool rest = false;  // the batch takes every chunk left
  {
    SQLite::Statement through(db,
                              "SELECT MAX(id), COUNT(*) FROM (SELECT id FROM document_chunks WHERE id >= ?1 AND id <= ?2"
                              " ORDER BY id LIMIT ?3)");
    through.bind(1, static_cast<int64_t>(*next));
    through.bind(2, static_cast<int64_t>(*end));
    through.bind(3, batch);
    through.executeStep();
    rest = through.getColumn(1).getInt() < batch;
    last = rest ? *end : through.getColumn(0).getInt64();
  }
  SQLite::Statement add(db,
                        "INSERT INTO chunk_keywords (rowid, content) SELECT id, content FROM document_chunks"
                        " WHERE id >= ?1 AND id <= ?2");
  add.bind(1, static_cast<int64_t>(*next));
  add.bind(2, static_cast<int64_t>(last));
  add.exec();
  KeywordBuildStep step;
  step.finished = rest || last >= *end;
  if (step.finished) {
    db.exec("DELETE FROM knowledge_meta WHERE key IN ('keyword_build_next', 'keyword_build_end')");
  } else {
    SQLite::Statement put(db, "UPDATE knowledge_meta SET value = ? WHERE key = 'keyword_build_next'");
    put.bind(1, std::to_string(last + 1));
    put.exec();
  }
  SQLite::Statement count(db, "SELECT COUNT(*), COUNT(CASE WHEN id <= ?1 THEN 1 END) FROM document_chunks WHERE id <= ?2");
  count.bind(1, static_cast<int64_t>(last));
  count.bind(2, static_cast<int64_t>(*end));
  count.executeStep();
  step.progress = {count.getColumn(1).getInt64(), count.getColumn(0).getInt64()};
  tx.commit();
  return step;
}

}  // namespace

QCoro::Task<void> VectorStore::finishKeywordIndex(std::function<void(KeywordIndexProgress)> progress) {
  QPointer<VectorStore> self(this);
  while (true) {
    // Another job per batch: what was asked for meanwhile runs first.
    auto task = run<KeywordBuildStep>([](SQLite::Database& db, ChunkIndex&) {
      return indexKeywordBatch(db, kKeywordBatch);
    });
    const KeywordBuildStep step = co_await std::move(task);
    if (!self) co_return;
    if (step.progress.total > 0) {
      emit keywordIndexProgressed(step.progress.done, step.progress.total);
      if (progress) progress(step.progress);
    }
    if (step.finished) co_return;
  }
}

QCoro::Task<std::optional<int>> VectorStore::vectorDimension() {
  auto task = run<std::optional<int>>(
      [](SQLite::Database& db, ChunkIndex&) -> std::optional<int> { return ChunkIndex::heldDimension(db); });
  co_return co_await std::move(task);
}

// Lets a caller find out before embedding anything whether its vectors would fit. With 384 held,
// 768 throws; with no length held, any length passes, as putDocument() would adopt it.
QCoro::Task<void> VectorStore::requireDimension(int embedderLength) {
  auto task = run<void>([embedderLength](SQLite::Database& db, ChunkIndex&) {
    const std::optional<int> held = ChunkIndex::heldDimension(db);
    if (held && *held != embedderLength) throw DimensionMismatchError(embedderLength, *held);
  });
  co_await std::move(task);
}

// Empties the three content tables but keeps the store uid. Ids continue after the highest ones
// given out, since deleting rows does not reset AUTOINCREMENT.
QCoro::Task<void> VectorStore::wipe() {
  auto task = run<void>(
      [](SQLite::Database& db, ChunkIndex& chunkIndex) {
        {
          SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
          db.exec("DELETE FROM document_chunks");
          db.exec("DELETE FROM knowledge_documents");
          db.exec("DELETE FROM knowledge_collections");
          ChunkIndex::forgetDimension(db);
          tx.commit();
        }
        // Follows the commit, so a failed wipe leaves the index whole. The default length is just
        // a starting point: the next putDocument() with vectors of another length restarts the
        // index for it.
        chunkIndex.restartEmpty(kDefaultDimension);
      },
      Collections | Documents | Chunks);
  co_await std::move(task);
}

// Reads the chunks page by page: start with 0, then pass the last id received; a page with fewer
// than `limit` entries is the last. Paging by id keeps its place when chunks are deleted between
// two calls, where an offset would skip some. SQLite takes a negative limit as none.
QCoro::Task<QList<VectorStore::ChunkText>> VectorStore::chunkTextsAfter(qint64 afterId, int limit) {
  auto task = run<QList<ChunkText>>([afterId, limit](SQLite::Database& db, ChunkIndex&) {
    SQLite::Statement q(db, "SELECT id, content FROM document_chunks WHERE id > ? ORDER BY id LIMIT ?");
    q.bind(1, static_cast<int64_t>(afterId));
    q.bind(2, limit);
    QList<ChunkText> out;
    while (q.executeStep()) out.append({q.getColumn(0).getInt64(), text(q.getColumn(1))});
    return out;
  });
  co_return co_await std::move(task);
}

namespace {

// The new vectors of a replacement under way, by chunk id. A table of the
// file, not a temporary one, so that it outlives a close() of the connection;
// one left behind by a crash is dropped by the next replacement.
constexpr const char* kReplacementTable = "replacement_vectors";

// The length of the gathered vectors; 0 while none has one.
int replacementLength(SQLite::Database& db) {
  // length() of a blob counts bytes, so 3072 bytes are 768 four-byte floats. One row is enough,
  // because addReplacementVectors() admits a single length.
  SQLite::Statement q(db, std::string("SELECT length(embedding) FROM ") + kReplacementTable +
                              " WHERE embedding IS NOT NULL LIMIT 1");
  return q.executeStep() ? q.getColumn(0).getInt() / int(sizeof(float)) : 0;
}

}  // namespace

// Starts with an empty table beside the stored chunks. Their current vectors stay in place and
// searchable until finishVectorReplacement() swaps them.
QCoro::Task<void> VectorStore::beginVectorReplacement() {
  auto task = run<void>([](SQLite::Database& db, ChunkIndex&) {
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    db.exec(std::string("DROP TABLE IF EXISTS ") + kReplacementTable);
    db.exec(std::string("CREATE TABLE ") + kReplacementTable + " (chunk_id INTEGER PRIMARY KEY, embedding BLOB)");
    tx.commit();
  });
  co_await std::move(task);
}

// May be called many times between begin and finish. A batch is stored whole or not at all, and a
// chunk id sent again replaces its earlier vector.
QCoro::Task<void> VectorStore::addReplacementVectors(QList<NewVector> vectors) {
  auto task = run<void>([vectors = std::move(vectors)](SQLite::Database& db, ChunkIndex&) {
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    // Taken from the rows of earlier batches, so the single-length rule holds across calls and not
    // just within one list.
    int length = replacementLength(db);
    SQLite::Statement put(db, std::string("INSERT OR REPLACE INTO ") + kReplacementTable +
                                  " (chunk_id, embedding) VALUES (?, ?)");
    for (const NewVector& v : vectors) {
      if (!v.vector.isEmpty()) {
        if (length != 0 && v.vector.size() != length)
          throw AppError(QStringLiteral("The new embeddings differ in length (%1 and %2).")
                             .arg(length)
                             .arg(v.vector.size()));
        length = int(v.vector.size());
      }
      put.reset();
      put.bind(1, static_cast<int64_t>(v.chunkId));
      // An empty vector is stored as NULL, and the swap then leaves that chunk without an
      // embedding.
      if (v.vector.isEmpty())
        put.bind(2);
      else
        put.bind(2, v.vector.constData(), int(v.vector.size() * sizeof(float)));
      put.exec();
    }
    tx.commit();
  });
  co_await std::move(task);
}

// Swaps the gathered vectors in for all stored ones, in one transaction. `throughId` is the
// highest chunk id the caller has covered. If chunks were added after it, nothing changes and the
// result is false; the table is kept, so the caller can add vectors for the new chunks and try
// again with a higher id.
QCoro::Task<bool> VectorStore::finishVectorReplacement(qint64 throughId) {
  auto task = run<bool>(
      [throughId](SQLite::Database& db, ChunkIndex& chunkIndex) {
        {
          SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
          {
            // Finished before the table is dropped: SQLite drops no table
            // while a statement is still reading.
            SQLite::Statement later(db, "SELECT EXISTS (SELECT 1 FROM document_chunks WHERE id > ?)");
            later.bind(1, static_cast<int64_t>(throughId));
            later.executeStep();
            // Returning before the commit rolls the transaction back, and the inner block has
            // finalized `later` by then.
            if (later.getColumn(0).getInt() != 0) return false;
          }
          // Has to be read before the table is dropped below.
          const int length = replacementLength(db);
          // Touches every chunk: one with no row in the table gets NULL from the subquery, so no
          // vector of the old model survives among the new ones. Gathered rows whose chunk was
          // deleted meanwhile match nothing.
          db.exec(std::string("UPDATE document_chunks SET embedding = (SELECT r.embedding FROM ") +
                  kReplacementTable + " r WHERE r.chunk_id = document_chunks.id)");
          if (length != 0)
            ChunkIndex::recordDimension(db, length);
          else
            ChunkIndex::forgetDimension(db);
          // In the same transaction as the new vectors, so a putDocument() that carries the
          // earlier generation is refused as soon as they are visible.
          ChunkIndex::advanceVectorsGeneration(db);
          db.exec(std::string("DROP TABLE ") + kReplacementTable);
          tx.commit();
        }
        // The old index holds vectors that no longer exist in the file, so it is rebuilt and not
        // amended, and only once the commit has succeeded.
        chunkIndex.rebuildAfterReplacement(db);
        return true;
      },
      Chunks);
  co_return co_await std::move(task);
}

// Drops what was gathered and leaves the stored vectors as they are. Calling it with no
// replacement under way does nothing.
QCoro::Task<void> VectorStore::abandonVectorReplacement() {
  auto task = run<void>(
      [](SQLite::Database& db, ChunkIndex&) { db.exec(std::string("DROP TABLE IF EXISTS ") + kReplacementTable); });
  co_await std::move(task);
}

// Meant to be read before a document is embedded and passed to putDocument(), which then notices a
// replacement finished in between.
QCoro::Task<qint64> VectorStore::vectorsGeneration() {
  auto task = run<qint64>([](SQLite::Database& db, ChunkIndex&) { return ChunkIndex::vectorsGeneration(db); });
  co_return co_await std::move(task);
}

// Goes to the worker directly, because run() would first open the store and load the index just to
// close them.
QCoro::Task<void> VectorStore::close() {
  StoreWorker& onWorker = worker();
  auto task = onWorker.run<void>([index = m_index.get()](StoreConnection& connection) {
    // The index is saved first: when that fails, both stay open and the
    // close can be tried again.
    index->close();
    connection.close();
  });
  co_await std::move(task);
}

QCoro::Task<QStringList> VectorStore::keepLocks() {
  StoreWorker& onWorker = worker();
  auto task = onWorker.run<QStringList>(
      [directory = m_directory, index = m_index.get()](StoreConnection& connection) -> QStringList {
        QStringList lost = connection.filesWithoutLock();
        if (lost.isEmpty()) return lost;
        // The index tracks the file through its connection's data_version,
        // which a new connection counts afresh: the index goes and comes
        // back with the connection (rebuilt from the file when its save fails).
        try {
          index->close();
        } catch (...) {
          index->discard();
        }
        connection.close();
        try {
          openStore(connection, *index, directory);
        } catch (...) {
          // Reported to the operation that opens it next.
        }
        return lost;
      });
  co_return co_await std::move(task);
}

// Ends the store for good: later operations throw from worker(). A second call, such as the
// destructor's after an explicit one, returns at once.
void VectorStore::shutdown() {
  if (!m_worker) return;
  // Runs after everything queued before it; then the worker closes the
  // connection and ends.
  m_worker->post([index = m_index.get()](StoreConnection&) {
    // Nobody awaits this job, so an exception has no caller to go to and is dropped here.
    try {
      index->close();
    } catch (...) {
      // The index is rebuilt from the file on the next start.
    }
  });
  m_worker.reset();
}

}  // namespace vantrell
