#include "vector_store_schema.h"

#include "chunk_index.h"
#include "vector_store.h"

#include "core/app_error.h"

#include <QUuid>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <string>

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
  for (const char* sql : kSchema) db.exec(sql);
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
