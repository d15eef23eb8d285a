#include "vector_store.h"

#include "vector_index.h"

#include "core/app_error.h"
#include "platform/documents_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>
#include <QtConcurrent/QtConcurrent>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

namespace vantrell {
namespace {

constexpr const char* kDatabaseFile = "knowledge.sqlite";
constexpr const char* kIndexFile = "chunks.hnsw";
constexpr const char* kIndexCheckFile = "chunks.hnsw.check";
constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 5000;
constexpr int kVectorBytes = VectorStore::kDimension * int(sizeof(float));
// Rows read per step while rebuilding the index: bounds the memory the
// rebuild holds besides the index itself.
constexpr int kRebuildBatch = 50000;

const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS knowledge_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS knowledge_collections ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, description TEXT NOT NULL DEFAULT '',"
    " color_hex TEXT NOT NULL DEFAULT '')",
    "CREATE TABLE IF NOT EXISTS knowledge_documents ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, file_name TEXT NOT NULL, import_date INTEGER NOT NULL,"
    " total_tokens INTEGER NOT NULL DEFAULT 0, collection_id INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS knowledge_documents_collection ON knowledge_documents (collection_id)",
    "CREATE TABLE IF NOT EXISTS document_chunks ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, content TEXT NOT NULL, embedding BLOB,"
    " document_id INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS document_chunks_document ON document_chunks (document_id)",
};

// Chunks that the index holds: those with a vector of the right size, each
// with the bookshelf of its document (0 when it has none).
const char* const kIndexedChunks =
    "SELECT c.id, COALESCE(d.collection_id, 0) FROM document_chunks c"
    " LEFT JOIN knowledge_documents d ON d.id = c.document_id"
    " WHERE length(c.embedding) = " "1536";
const char* const kIndexedChunksWithVectors =
    "SELECT c.id, COALESCE(d.collection_id, 0), c.embedding FROM document_chunks c"
    " LEFT JOIN knowledge_documents d ON d.id = c.document_id"
    " WHERE length(c.embedding) = " "1536" " AND c.id > ? ORDER BY c.id LIMIT ?";
static_assert(kVectorBytes == 1536);

const char* const kDocumentColumns =
    "SELECT d.id, d.file_name, d.import_date, d.total_tokens, d.collection_id,"
    " (SELECT COUNT(*) FROM document_chunks c WHERE c.document_id = d.id) FROM knowledge_documents d ";

std::string utf8(const QString& s) { return s.toStdString(); }
QString text(const SQLite::Column& c) { return QString::fromUtf8(c.getText()); }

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
  return d;
}

QList<float> vectorFrom(const SQLite::Column& c) {
  if (c.isNull()) return {};
  const int bytes = c.getBytes();
  QList<float> v(bytes / int(sizeof(float)));
  if (!v.isEmpty()) std::memcpy(v.data(), c.getBlob(), std::size_t(v.size()) * sizeof(float));
  return v;
}

// A checksum of a whole file, to tell a damaged index file before loading it.
// Not cryptographic: it guards against torn or altered bytes, not an attacker
// (whoever can write the file can write the database too).
quint64 fileChecksum(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("Cannot read the index file.");
  quint64 h = 1469598103934665603ULL;
  QByteArray block;
  while (!(block = f.read(8 << 20)).isEmpty()) {
    const char* p = block.constData();
    qsizetype n = block.size();
    for (; n >= 8; p += 8, n -= 8) {
      quint64 w;
      std::memcpy(&w, p, 8);
      h = ((h ^ w) * 1099511628211ULL);
      h ^= h >> 29;
    }
    for (; n > 0; ++p, --n) h = (h ^ quint8(*p)) * 1099511628211ULL;
  }
  if (f.error() != QFileDevice::NoError) throw std::runtime_error("Cannot read the index file.");
  return h ^ quint64(f.size());
}

// Deletes the rows of `table` with the given ids in one transaction.
void deleteRows(SQLite::Database& db, const char* table, const QList<qint64>& ids) {
  SQLite::Transaction tx(db);
  SQLite::Statement q(db, std::string("DELETE FROM ") + table + " WHERE id = ?");
  for (qint64 id : ids) {
    q.reset();
    q.bind(1, static_cast<int64_t>(id));
    q.exec();
  }
  tx.commit();
}

void requireDimension(const QList<float>& v, const char* what) {
  if (!v.isEmpty() && v.size() != VectorStore::kDimension)
    throw AppError(QStringLiteral("The %1 has %2 dimensions; the knowledge base stores vectors of %3.")
                       .arg(QLatin1String(what))
                       .arg(v.size())
                       .arg(VectorStore::kDimension));
}

}  // namespace

// The worker's side: the connection and the index. Used only on the worker.
class VectorStore::Core {
 public:
  explicit Core(QString directory) : m_dir(std::move(directory)) {}
  ~Core() {
    try {
      close();
    } catch (...) {
    }
  }

  SQLite::Database& db() {
    if (!m_db) openNow();
    return *m_db;
  }

  // The index, brought up to date first when another process wrote to the file.
  VectorIndex& index() {
    db();
    const qint64 version = dataVersion();
    if (version != m_dataVersion) {
      reconcile();
      m_dataVersion = version;
    }
    return *m_index;
  }

  void close() {
    if (!m_db) return;
    if (m_indexDirty) saveIndex();
    m_db.reset();
    m_index.reset();
  }

  void markIndexChanged() { m_indexDirty = true; }

  // Makes the index hold exactly the indexed chunks of the file, each in its
  // document's bookshelf: adds what is missing, drops what is gone.
  void reconcile() {
    std::unordered_map<std::int64_t, std::int64_t> wanted;
    {
      SQLite::Statement q(*m_db, kIndexedChunks);
      while (q.executeStep()) wanted.emplace(q.getColumn(0).getInt64(), q.getColumn(1).getInt64());
    }
    bool changed = false;
    for (std::int64_t label : m_index->labels()) {
      const auto it = wanted.find(label);
      if (it == wanted.end()) {
        m_index->remove(label);
        changed = true;
      } else {
        if (m_index->groupOf(label) != it->second) {
          m_index->setGroup(label, it->second);
          changed = true;
        }
        wanted.erase(it);
      }
    }
    if (!wanted.empty()) {
      SQLite::Statement q(*m_db, "SELECT embedding FROM document_chunks WHERE id = ?");
      std::vector<std::int64_t> labels, groups;
      std::vector<float> vectors;
      for (const auto& [id, group] : wanted) {
        q.reset();
        q.bind(1, static_cast<int64_t>(id));
        if (!q.executeStep()) continue;
        const SQLite::Column c = q.getColumn(0);
        if (c.getBytes() != kVectorBytes) continue;
        labels.push_back(id);
        groups.push_back(group);
        const auto* f = static_cast<const float*>(c.getBlob());
        vectors.insert(vectors.end(), f, f + kDimension);
      }
      m_index->addBatch(labels, groups, vectors, threads());
      changed = true;
    }
    if (changed) m_indexDirty = true;
  }
  std::atomic<int> rebuilds{0};

 private:
  QString file(const char* name) const { return m_dir + QLatin1Char('/') + QLatin1String(name); }

  void openNow() {
    if (!QDir().mkpath(m_dir))
      throw AppError(QStringLiteral("Cannot create the knowledge base folder %1.").arg(m_dir));
    auto db = std::make_unique<SQLite::Database>(QFile::encodeName(file(kDatabaseFile)).toStdString(),
                                                 SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, kBusyTimeoutMs);
    db->exec("PRAGMA journal_mode = WAL");
    db->exec("PRAGMA synchronous = NORMAL");
    const int version = db->execAndGet("PRAGMA user_version").getInt();
    if (version > kSchemaVersion)
      throw AppError(QStringLiteral("The knowledge base was written by a newer version of Vantrell."));
    {
      SQLite::Transaction tx(*db);
      for (const char* sql : kSchema) db->exec(sql);
      // Identifies this database: an index file written for another one (a
      // replaced or re-created file whose ids start over) is never taken.
      SQLite::Statement uid(*db, "SELECT value FROM knowledge_meta WHERE key = 'store_uid'");
      if (uid.executeStep()) {
        m_storeUid = text(uid.getColumn(0));
      } else {
        m_storeUid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        SQLite::Statement put(*db, "INSERT INTO knowledge_meta (key, value) VALUES ('store_uid', ?)");
        put.bind(1, utf8(m_storeUid));
        put.exec();
      }
      db->exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
      tx.commit();
    }
    m_db = std::move(db);
    try {
      loadIndex();
    } catch (...) {
      m_db.reset();
      m_index.reset();
      throw;
    }
  }

  qint64 dataVersion() { return m_db->execAndGet("PRAGMA data_version").getInt64(); }

  void loadIndex() {
    m_index.reset();
    m_indexDirty = false;
    if (auto loaded = loadIndexFile()) {
      m_index = std::move(loaded);
      reconcile();
    } else {
      rebuild();
    }
    m_dataVersion = dataVersion();
    // Written at once, so the next start finds an index that fits.
    if (m_indexDirty) saveIndex();
  }

  // The saved index when its check file vouches for it, else null.
  std::unique_ptr<VectorIndex> loadIndexFile() {
    QFile check(file(kIndexCheckFile));
    if (!QFileInfo::exists(file(kIndexFile)) || !check.open(QIODevice::ReadOnly)) return nullptr;
    const QStringList fields = QString::fromUtf8(check.readAll()).trimmed().split(QLatin1Char(' '));
    if (fields.size() != 2 || fields[0] != m_storeUid) return nullptr;
    try {
      if (fields[1] != QString::number(fileChecksum(file(kIndexFile)), 16)) return nullptr;
      return VectorIndex::load(file(kIndexFile));
    } catch (const std::exception&) {
      return nullptr;
    }
  }

  void rebuild() {
    ++rebuilds;
    auto index = std::make_unique<VectorIndex>();
    SQLite::Statement q(*m_db, kIndexedChunksWithVectors);
    std::int64_t after = 0;
    for (;;) {
      q.reset();
      q.bind(1, static_cast<int64_t>(after));
      q.bind(2, kRebuildBatch);
      std::vector<std::int64_t> labels, groups;
      std::vector<float> vectors;
      while (q.executeStep()) {
        labels.push_back(q.getColumn(0).getInt64());
        groups.push_back(q.getColumn(1).getInt64());
        const auto* f = static_cast<const float*>(q.getColumn(2).getBlob());
        vectors.insert(vectors.end(), f, f + kDimension);
      }
      if (labels.empty()) break;
      after = labels.back();
      index->addBatch(labels, groups, vectors, threads());
    }
    m_index = std::move(index);
    m_indexDirty = true;
  }

  static int threads() { return int(std::max(1u, std::thread::hardware_concurrency())); }

  // Written beside, then moved over the old file; the check file is removed
  // first and written last, so a crash in between leaves an index that is
  // rebuilt, never one that is trusted wrongly.
  void saveIndex() {
    const QString target = file(kIndexFile);
    const QString temp = target + QStringLiteral(".tmp");
    QFile::remove(file(kIndexCheckFile));
    m_index->save(temp);
    const quint64 sum = fileChecksum(temp);
    QFile::remove(target);
    if (!QFile::rename(temp, target)) throw std::runtime_error("Could not replace the vector index file.");
    QSaveFile check(file(kIndexCheckFile));
    if (!check.open(QIODevice::WriteOnly)) throw std::runtime_error("Could not write the vector index check file.");
    check.write((m_storeUid + QLatin1Char(' ') + QString::number(sum, 16)).toUtf8());
    if (!check.commit()) throw std::runtime_error("Could not write the vector index check file.");
    m_indexDirty = false;
  }

  QString m_dir;
  QString m_storeUid;
  std::unique_ptr<SQLite::Database> m_db;
  std::unique_ptr<VectorIndex> m_index;
  qint64 m_dataVersion = -1;
  bool m_indexDirty = false;
};

QString VectorStore::defaultPath() { return documentsDir() + QLatin1Char('/') + QLatin1String(kDirectoryName); }

VectorStore::VectorStore(QString directory, QObject* parent)
    : QObject(parent), m_directory(std::move(directory)), m_core(std::make_shared<Core>(m_directory)) {
  // One worker, kept for the store's life: operations run one at a time, in order.
  m_pool.setMaxThreadCount(1);
  m_pool.setExpiryTimeout(-1);
}

VectorStore::~VectorStore() { shutdown(); }

int VectorStore::indexRebuilds() const { return m_core->rebuilds; }

template <typename T>
QCoro::Task<T> VectorStore::run(std::function<T(Core&)> job, int writes) {
  if (m_shutDown) throw AppError(QStringLiteral("The knowledge base is closed."));
  using Slot = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;
  struct Outcome {
    Slot value{};
    std::exception_ptr error;
  };
  QFuture<Outcome> future = QtConcurrent::run(&m_pool, [core = m_core, job = std::move(job)]() {
    Outcome o;
    try {
      if constexpr (std::is_void_v<T>) {
        job(*core);
      } else {
        o.value.emplace(job(*core));
      }
    } catch (...) {
      o.error = std::current_exception();
    }
    return o;
  });
  Outcome outcome = co_await future;
  if (outcome.error) std::rethrow_exception(outcome.error);
  if (writes) emit tablesChanged(writes);
  if constexpr (!std::is_void_v<T>) co_return std::move(*outcome.value);
}

QCoro::Task<void> VectorStore::open() {
  auto task = run<void>([](Core& core) { core.db(); });
  co_await std::move(task);
}

QCoro::Task<qint64> VectorStore::putCollection(KnowledgeCollection c) {
  auto task = run<qint64>(
      [c](Core& core) -> qint64 {
        auto& db = core.db();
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
        return c.id;
      },
      Collections);
  co_return co_await std::move(task);
}

QCoro::Task<std::optional<KnowledgeCollection>> VectorStore::getCollection(qint64 id) {
  auto task = run<std::optional<KnowledgeCollection>>([id](Core& core) -> std::optional<KnowledgeCollection> {
    SQLite::Statement q(core.db(), "SELECT id, name, description, color_hex FROM knowledge_collections WHERE id = ?");
    q.bind(1, static_cast<int64_t>(id));
    if (!q.executeStep()) return std::nullopt;
    return readCollection(q);
  });
  co_return co_await std::move(task);
}

QCoro::Task<QList<KnowledgeCollection>> VectorStore::allCollections() {
  auto task = run<QList<KnowledgeCollection>>([](Core& core) {
    QList<KnowledgeCollection> out;
    SQLite::Statement q(core.db(), "SELECT id, name, description, color_hex FROM knowledge_collections ORDER BY id");
    while (q.executeStep()) out.append(readCollection(q));
    return out;
  });
  co_return co_await std::move(task);
}

QCoro::Task<QList<KnowledgeCollection>> VectorStore::visibleCollections() {
  auto task = run<QList<KnowledgeCollection>>([](Core& core) {
    QList<KnowledgeCollection> out;
    // substr, not LIKE: "_" is a wildcard for LIKE.
    SQLite::Statement q(core.db(),
                        "SELECT id, name, description, color_hex FROM knowledge_collections"
                        " WHERE substr(name, 1, 10) <> '__session_' ORDER BY id");
    while (q.executeStep()) out.append(readCollection(q));
    return out;
  });
  co_return co_await std::move(task);
}

QCoro::Task<std::optional<KnowledgeCollection>> VectorStore::findCollectionByName(QString name) {
  auto task = run<std::optional<KnowledgeCollection>>([name](Core& core) -> std::optional<KnowledgeCollection> {
    SQLite::Statement q(core.db(),
                        "SELECT id, name, description, color_hex FROM knowledge_collections"
                        " WHERE name = ? ORDER BY id LIMIT 1");
    q.bind(1, utf8(name));
    if (!q.executeStep()) return std::nullopt;
    return readCollection(q);
  });
  co_return co_await std::move(task);
}

QCoro::Task<void> VectorStore::removeCollection(qint64 id) {
  auto task = run<void>(
      [id](Core& core) {
        SQLite::Statement q(core.db(), "DELETE FROM knowledge_collections WHERE id = ?");
        q.bind(1, static_cast<int64_t>(id));
        q.exec();
      },
      Collections);
  co_await std::move(task);
}

QCoro::Task<qint64> VectorStore::putDocument(KnowledgeDocument document, QList<DocumentChunk> newChunks) {
  // Checked before anything is written: a vector of another length would
  // make the index unusable.
  for (const DocumentChunk& c : newChunks) requireDimension(c.embedding, "embedding");
  auto task = run<qint64>(
      [document, chunks = std::move(newChunks)](Core& core) -> qint64 {
        auto& db = core.db();
        VectorIndex& index = core.index();
        qint64 id = document.id;
        bool regroup = false;
        {
          SQLite::Transaction tx(db);
          if (id == 0) {
            SQLite::Statement q(db,
                                "INSERT INTO knowledge_documents (file_name, import_date, total_tokens, collection_id)"
                                " VALUES (?, ?, ?, ?)");
            q.bind(1, utf8(document.fileName));
            q.bind(2, static_cast<int64_t>(document.importDate.toMSecsSinceEpoch()));
            q.bind(3, static_cast<int64_t>(document.totalTokens));
            q.bind(4, static_cast<int64_t>(document.collectionId));
            q.exec();
            id = db.getLastInsertRowid();
          } else {
            SQLite::Statement old(db, "SELECT collection_id FROM knowledge_documents WHERE id = ?");
            old.bind(1, static_cast<int64_t>(id));
            regroup = old.executeStep() && old.getColumn(0).getInt64() != document.collectionId;
            SQLite::Statement q(db,
                                "INSERT INTO knowledge_documents (id, file_name, import_date, total_tokens, collection_id)"
                                " VALUES (?, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET file_name = excluded.file_name,"
                                " import_date = excluded.import_date, total_tokens = excluded.total_tokens,"
                                " collection_id = excluded.collection_id");
            q.bind(1, static_cast<int64_t>(id));
            q.bind(2, utf8(document.fileName));
            q.bind(3, static_cast<int64_t>(document.importDate.toMSecsSinceEpoch()));
            q.bind(4, static_cast<int64_t>(document.totalTokens));
            q.bind(5, static_cast<int64_t>(document.collectionId));
            q.exec();
          }
          SQLite::Statement insert(db, "INSERT INTO document_chunks (content, embedding, document_id) VALUES (?, ?, ?)");
          std::vector<std::pair<qint64, const QList<float>*>> added;
          for (const DocumentChunk& c : chunks) {
            insert.reset();
            insert.bind(1, utf8(c.content));
            if (c.embedding.isEmpty())
              insert.bind(2);
            else
              insert.bind(2, c.embedding.constData(), int(c.embedding.size() * sizeof(float)));
            insert.bind(3, static_cast<int64_t>(id));
            insert.exec();
            if (!c.embedding.isEmpty()) added.emplace_back(db.getLastInsertRowid(), &c.embedding);
          }
          tx.commit();
          // The index follows only what was committed.
          try {
            for (const auto& [chunkId, vector] : added) index.add(chunkId, document.collectionId, vector->constData());
            if (regroup) {
              SQLite::Statement q(db, "SELECT id FROM document_chunks WHERE document_id = ?");
              q.bind(1, static_cast<int64_t>(id));
              while (q.executeStep()) index.setGroup(q.getColumn(0).getInt64(), document.collectionId);
            }
          } catch (...) {
            // Committed data stays; the index catches up from the file.
            core.reconcile();
          }
          core.markIndexChanged();
        }
        return id;
      },
      Documents | Chunks);
  co_return co_await std::move(task);
}

QCoro::Task<std::optional<KnowledgeDocument>> VectorStore::getDocument(qint64 id) {
  auto task = run<std::optional<KnowledgeDocument>>([id](Core& core) -> std::optional<KnowledgeDocument> {
    SQLite::Statement q(core.db(), std::string(kDocumentColumns) + "WHERE d.id = ?");
    q.bind(1, static_cast<int64_t>(id));
    if (!q.executeStep()) return std::nullopt;
    return readDocument(q);
  });
  co_return co_await std::move(task);
}

QCoro::Task<QList<KnowledgeDocument>> VectorStore::documentsOfCollection(qint64 collectionId, QString nameFilter) {
  auto task = run<QList<KnowledgeDocument>>([collectionId, nameFilter](Core& core) {
    SQLite::Statement q(core.db(), std::string(kDocumentColumns) +
                                       "WHERE d.collection_id = ? ORDER BY d.import_date DESC, d.id DESC");
    q.bind(1, static_cast<int64_t>(collectionId));
    QList<KnowledgeDocument> out;
    while (q.executeStep()) {
      KnowledgeDocument d = readDocument(q);
      // Filtered here: SQLite's case folding covers ASCII only.
      if (nameFilter.isEmpty() || d.fileName.contains(nameFilter, Qt::CaseInsensitive)) out.append(std::move(d));
    }
    return out;
  });
  co_return co_await std::move(task);
}

QCoro::Task<void> VectorStore::removeDocuments(QList<qint64> ids) {
  auto task = run<void>(
      [ids](Core& core) { deleteRows(core.db(), "knowledge_documents", ids); },
      Documents);
  co_await std::move(task);
}

QCoro::Task<QList<qint64>> VectorStore::chunkIdsOfDocument(qint64 documentId) {
  auto task = run<QList<qint64>>([documentId](Core& core) {
    SQLite::Statement q(core.db(), "SELECT id FROM document_chunks WHERE document_id = ? ORDER BY id");
    q.bind(1, static_cast<int64_t>(documentId));
    QList<qint64> out;
    while (q.executeStep()) out.append(q.getColumn(0).getInt64());
    return out;
  });
  co_return co_await std::move(task);
}

QCoro::Task<QList<DocumentChunk>> VectorStore::chunksOfDocument(qint64 documentId) {
  auto task = run<QList<DocumentChunk>>([documentId](Core& core) {
    SQLite::Statement q(core.db(), "SELECT id, content, embedding, document_id FROM document_chunks"
                                   " WHERE document_id = ? ORDER BY id");
    q.bind(1, static_cast<int64_t>(documentId));
    QList<DocumentChunk> out;
    while (q.executeStep())
      out.append({q.getColumn(0).getInt64(), text(q.getColumn(1)), vectorFrom(q.getColumn(2)),
                  q.getColumn(3).getInt64(), std::nullopt});
    return out;
  });
  co_return co_await std::move(task);
}

QCoro::Task<void> VectorStore::removeChunks(QList<qint64> ids) {
  auto task = run<void>(
      [ids](Core& core) {
        deleteRows(core.db(), "document_chunks", ids);
        VectorIndex& index = core.index();
        for (qint64 id : ids) index.remove(id);
        core.markIndexChanged();
      },
      Chunks);
  co_await std::move(task);
}

QCoro::Task<qint64> VectorStore::chunkCount() {
  auto task = run<qint64>([](Core& core) -> qint64 {
    return core.db().execAndGet("SELECT COUNT(*) FROM document_chunks").getInt64();
  });
  co_return co_await std::move(task);
}

namespace {

// The chunks with these ids, each with its document, in the order given;
// ids no longer stored are left out.
QList<DocumentChunk> chunksWithDocuments(SQLite::Database& db, const std::vector<qint64>& ids) {
  SQLite::Statement chunk(db, "SELECT id, content, embedding, document_id FROM document_chunks WHERE id = ?");
  SQLite::Statement doc(db, std::string(kDocumentColumns) + "WHERE d.id = ?");
  std::unordered_map<qint64, std::optional<KnowledgeDocument>> documents;
  QList<DocumentChunk> out;
  for (qint64 id : ids) {
    chunk.reset();
    chunk.bind(1, static_cast<int64_t>(id));
    if (!chunk.executeStep()) continue;
    DocumentChunk c{chunk.getColumn(0).getInt64(), text(chunk.getColumn(1)), vectorFrom(chunk.getColumn(2)),
                    chunk.getColumn(3).getInt64(), std::nullopt};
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

QCoro::Task<QStringList> VectorStore::chunkTextsOfCollection(qint64 collectionId) {
  auto task = run<QStringList>([collectionId](Core& core) {
    SQLite::Statement q(core.db(),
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
  if (query.size() != kDimension)
    throw AppError(QStringLiteral("The query vector has %1 dimensions; the knowledge base stores vectors of %2.")
                       .arg(query.size())
                       .arg(kDimension));
  auto task = run<QList<ChunkMatch>>([query, k, collectionIds](Core& core) {
    VectorIndex& index = core.index();
    std::vector<VectorIndex::Hit> hits;
    if (collectionIds) {
      const std::vector<std::int64_t> groups(collectionIds->begin(), collectionIds->end());
      hits = index.searchGroups(query.constData(), k, groups);
    } else {
      hits = index.search(query.constData(), k);
    }
    std::vector<qint64> ids;
    for (const auto& h : hits) ids.push_back(h.label);
    const QList<DocumentChunk> chunks = chunksWithDocuments(core.db(), ids);
    std::unordered_map<qint64, float> distance;
    for (const auto& h : hits) distance.emplace(h.label, h.distance);
    QList<ChunkMatch> out;
    // 1 − dot of two unit vectors can come out a hair below 0 by rounding.
    for (const DocumentChunk& c : chunks) out.append({c, std::max(0.0, double(distance.at(c.id)))});
    return out;
  });
  co_return co_await std::move(task);
}

QCoro::Task<void> VectorStore::close() {
  auto task = run<void>([](Core& core) { core.close(); });
  co_await std::move(task);
}

void VectorStore::shutdown() {
  if (m_shutDown) return;
  m_shutDown = true;
  // Waited for below with everything queued before it.
  static_cast<void>(QtConcurrent::run(&m_pool, [core = m_core] {
    try {
      core->close();
    } catch (...) {
      // The index is rebuilt from the file on the next start.
    }
  }));
  m_pool.waitForDone();
}

}  // namespace vantrell
