#pragma once

namespace SQLite {
class Database;
}

namespace vantrell {

// The tables of the relational store and the steps from older files to the
// current version, recorded in PRAGMA user_version.
class StoreSchema {
 public:
  static constexpr int kVersion = 3;

  // Brings the open database to the current version in one transaction:
  // creates all tables in a new file (version 0), adds execution_logs to files
  // of version 1 or 2, leaves files of newer versions alone. Also adds the
  // index behind the newest-logs query to version-3 files that lack it, and
  // the automation's trigger_health table, the recorded-run tables and
  // execution_logs.run_id to files of any version up to 3.
  static void migrate(SQLite::Database& db);

  static int userVersion(SQLite::Database& db);

 private:
  // True when nothing needs to change: version 3 with its index and
  // trigger_health, the recorded-run tables and run_id, or a newer file.
  static bool isCurrent(SQLite::Database& db);
};

}  // namespace vantrell
