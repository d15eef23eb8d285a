#pragma once

#include <QString>

namespace SQLite {
class Database;
}

namespace vantrell {

// The tables of the knowledge base's file and the steps from older files to
// the current version, recorded in PRAGMA user_version, with the uid that
// names the file.
class VectorStoreSchema {
 public:
  // 1: bookshelves, documents, chunks. 2: the keyword index over the chunks.
  static constexpr int kVersion = 2;

  // Brings a newly opened file to the schema (StoreConnection::Migrate): the
  // tables (and, for a file of version 1, the keyword index with its build
  // still to do), and the uid that identifies this database, so that an index file
  // written for another one (a replaced or re-created file whose ids start
  // over) is never taken. Fails for a file of a newer version.
  static void migrate(SQLite::Database& db);

  static int userVersion(SQLite::Database& db);
  // The uid migrate() gave the file.
  static QString storeUid(SQLite::Database& db);

 private:
  // Whether the file needs none of migrate()'s writes. Decided by plain
  // reads, so that opening a current file takes no write lock while another
  // process (the CLI, the app) writes to it.
  static bool isCurrent(SQLite::Database& db);
};

}  // namespace vantrell
