#include "vector_store_schema.h"

#include "chunk_index.h"
#include "vector_store.h"

#include "core/app_error.h"

#include <QUuid>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <string>
#include <utility>

namespace vantrell {
namespace {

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

// The keyword index: an FTS5 table over the chunk texts, reading them from
// document_chunks (external content, so the texts are stored once), kept in
// step by triggers inside the writes' own transactions, whichever process
// writes. A file of version 1 gets it with its chunks still to index: those
// with ids from keyword_build_next through keyword_build_end (indexed by
// VectorStore::finishKeywordIndex), which the triggers leave alone until the
// build reaches them. Chunks stored later have higher ids and are indexed as they come.
#define VANTRELL_KEYWORDS_PENDING(row)                                                                         \
  "EXISTS (SELECT 1 FROM knowledge_meta n JOIN knowledge_meta e ON e.key = 'keyword_build_end'"              \
  " WHERE n.key = 'keyword_build_next' AND " row ".id >= CAST(n.value AS INTEGER)"                           \
  " AND " row ".id <= CAST(e.value AS INTEGER))"

const char* const kKeywordSchema[] = {
    "CREATE VIRTUAL TABLE IF NOT EXISTS chunk_keywords USING fts5(content, content='document_chunks',"
    " content_rowid='id', tokenize='unicode61 remove_diacritics 2')",
    "CREATE TRIGGER IF NOT EXISTS chunk_keywords_insert AFTER INSERT ON document_chunks BEGIN"
    " INSERT INTO chunk_keywords (rowid, content) VALUES (new.id, new.content); END",
    // An FTS5 delete must name the row's indexed text exactly, and only a row
    // that is indexed: one still waiting for the build is left to it.
    "CREATE TRIGGER IF NOT EXISTS chunk_keywords_delete AFTER DELETE ON document_chunks"
    " WHEN NOT " VANTRELL_KEYWORDS_PENDING("old") " BEGIN"
    " INSERT INTO chunk_keywords (chunk_keywords, rowid, content) VALUES ('delete', old.id, old.content); END",
    "CREATE TRIGGER IF NOT EXISTS chunk_keywords_update AFTER UPDATE OF content ON document_chunks"
    " WHEN NOT " VANTRELL_KEYWORDS_PENDING("old") " BEGIN"
    " INSERT INTO chunk_keywords (chunk_keywords, rowid, content) VALUES ('delete', old.id, old.content);"
    " INSERT INTO chunk_keywords (rowid, content) VALUES (new.id, new.content); END",
};

#undef VANTRELL_KEYWORDS_PENDING

// Adds the keyword index to a file of version 1 (or a new one) and records
// which of its chunks the build still has to index.
void addKeywordIndex(SQLite::Database& db) {
  for (const char* sql : kKeywordSchema) db.exec(sql);
  SQLite::Statement range(db, "SELECT MIN(id), MAX(id) FROM document_chunks");
  range.executeStep();
  if (range.getColumn(0).isNull()) return;
  SQLite::Statement put(db, "INSERT OR REPLACE INTO knowledge_meta (key, value) VALUES (?, ?)");
  for (const auto& [key, column] : {std::pair{"keyword_build_next", 0}, std::pair{"keyword_build_end", 1}}) {
    put.reset();
    put.bind(1, key);
    put.bind(2, std::to_string(range.getColumn(column).getInt64()));
    put.exec();
  }
}

// Where a source came from: a document's full path and a chunk's pages.
// Nullable columns added to stores of any version; rows written before have
// none, and cite the document alone.
bool hasColumn(SQLite::Database& db, const char* table, const char* column) {
  SQLite::Statement q(db, "SELECT EXISTS (SELECT 1 FROM pragma_table_info(?) WHERE name = ?)");
  q.bind(1, table);
  q.bind(2, column);
  q.executeStep();
  return q.getColumn(0).getInt() != 0;
}

bool hasSourceColumns(SQLite::Database& db) {
  return hasColumn(db, "knowledge_documents", "file_path") && hasColumn(db, "document_chunks", "page_first") &&
         hasColumn(db, "document_chunks", "page_last");
}

// Inside migrate()'s transaction, after the tables exist.
void addSourceColumns(SQLite::Database& db) {
  if (!hasColumn(db, "knowledge_documents", "file_path"))
    db.exec("ALTER TABLE knowledge_documents ADD COLUMN file_path TEXT");
  if (!hasColumn(db, "document_chunks", "page_first"))
    db.exec("ALTER TABLE document_chunks ADD COLUMN page_first INTEGER");
  if (!hasColumn(db, "document_chunks", "page_last"))
    db.exec("ALTER TABLE document_chunks ADD COLUMN page_last INTEGER");
}

bool hasStoreUid(SQLite::Database& db) {
  return db.execAndGet("SELECT EXISTS (SELECT 1 FROM knowledge_meta WHERE key = 'store_uid')").getInt() != 0;
}

}  // namespace

int VectorStoreSchema::userVersion(SQLite::Database& db) { return db.execAndGet("PRAGMA user_version").getInt(); }

QString VectorStoreSchema::storeUid(SQLite::Database& db) {
  return QString::fromUtf8(db.execAndGet("SELECT value FROM knowledge_meta WHERE key = 'store_uid'").getText());
}

bool VectorStoreSchema::isCurrent(SQLite::Database& db) {
  if (userVersion(db) != kVersion || !hasStoreUid(db)) return false;
  if (!hasSourceColumns(db)) return false;
  return ChunkIndex::recordedDimension(db) || !ChunkIndex::holdsVectors(db);
}

void VectorStoreSchema::migrate(SQLite::Database& db) {
  if (userVersion(db) > kVersion)
    throw AppError(QStringLiteral("The knowledge base was written by a newer version of Vantrell."));
  if (isCurrent(db)) return;
  // Immediate, as every transaction here that writes: a deferred one that
  // reads first cannot wait for another process's write lock and fails at
  // once with "database is locked". Two processes opening a new file at once
  // also must not both give it a uid; the second sees the first's below.
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  const int from = userVersion(db);
  for (const char* sql : kSchema) db.exec(sql);
  addSourceColumns(db);
  if (from < 2) addKeywordIndex(db);
  SQLite::Statement uid(db, "SELECT value FROM knowledge_meta WHERE key = 'store_uid'");
  if (!uid.executeStep()) {
    SQLite::Statement put(db, "INSERT INTO knowledge_meta (key, value) VALUES ('store_uid', ?)");
    put.bind(1, QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
    put.exec();
  }
  // Stores written before the length was recorded hold vectors of the
  // default embedder's length, the only one they took.
  if (!ChunkIndex::recordedDimension(db) && ChunkIndex::holdsVectors(db))
    ChunkIndex::recordDimension(db, VectorStore::kDefaultDimension);
  db.exec("PRAGMA user_version = " + std::to_string(kVersion));
  tx.commit();
}

}  // namespace vantrell
