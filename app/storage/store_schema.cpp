#include "store_schema.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <string>

namespace vantrell {
namespace {

// Date-time columns default to the insert time as whole seconds since the epoch.
#define VANTRELL_NOW "(CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER))"

constexpr const char* kCreateChatSessions =
    "CREATE TABLE \"chat_sessions\" ("
    "\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
    "\"title\" TEXT NOT NULL DEFAULT 'Neue Unterhaltung', "
    "\"created_at\" INTEGER NOT NULL DEFAULT " VANTRELL_NOW ")";

// The foreign key is declared only: enforcement stays off, deleteSession keeps
// the messages consistent itself.
constexpr const char* kCreateChatMessages =
    "CREATE TABLE \"chat_messages\" ("
    "\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
    "\"session_id\" INTEGER NOT NULL REFERENCES chat_sessions (id), "
    "\"role\" TEXT NOT NULL, "
    "\"text_content\" TEXT NOT NULL, "
    "\"timestamp\" INTEGER NOT NULL DEFAULT " VANTRELL_NOW ")";

constexpr const char* kCreateSavedWorkflows =
    "CREATE TABLE \"saved_workflows\" ("
    "\"id\" TEXT NOT NULL PRIMARY KEY, "
    "\"name\" TEXT NOT NULL, "
    "\"content_json\" TEXT NOT NULL, "
    "\"is_active\" INTEGER NOT NULL DEFAULT 0 CHECK (\"is_active\" IN (0, 1)), "
    "\"updated_at\" INTEGER NOT NULL DEFAULT " VANTRELL_NOW ")";

// workflow_id is no foreign key: log rows outlive their workflow.
constexpr const char* kCreateExecutionLogs =
    "CREATE TABLE \"execution_logs\" ("
    "\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
    "\"workflow_id\" TEXT NOT NULL, "
    "\"message\" TEXT NOT NULL, "
    "\"is_error\" INTEGER NOT NULL DEFAULT 0 CHECK (\"is_error\" IN (0, 1)), "
    "\"timestamp\" INTEGER NOT NULL DEFAULT " VANTRELL_NOW ", "
    "\"run_id\" TEXT)";

#undef VANTRELL_NOW

// Lines of a recorded run name it; rows of earlier files and lines outside a
// recorded run have none.
constexpr const char* kAddLogsRunId = "ALTER TABLE \"execution_logs\" ADD COLUMN \"run_id\" TEXT";

// Recorded runs: one row per run, one per node that ran, one per port value.
// Like trigger_health they are not part of the versioned schema: a file of
// any version gets them when missing, and older programs leave them alone.
// Times are milliseconds since the epoch; ended_at stays NULL until the run
// ends, so a run cut short by a crash reads as unfinished.
constexpr const char* kCreateRecordedRuns =
    "CREATE TABLE IF NOT EXISTS \"recorded_runs\" ("
    "\"id\" TEXT NOT NULL PRIMARY KEY, "
    "\"workflow_id\" TEXT NOT NULL, "
    "\"workflow_name\" TEXT NOT NULL DEFAULT '', "
    "\"snapshot_json\" TEXT NOT NULL, "
    "\"trigger_node_id\" TEXT NOT NULL DEFAULT '', "
    "\"trigger_payload\" TEXT, "
    "\"replay_of\" TEXT NOT NULL DEFAULT '', "
    "\"started_at\" INTEGER NOT NULL, "
    "\"ended_at\" INTEGER, "
    "\"succeeded\" INTEGER, "
    "\"error\" TEXT NOT NULL DEFAULT '', "
    "\"value_bytes\" INTEGER NOT NULL DEFAULT 0)";
constexpr const char* kCreateRecordedRunsIndex =
    "CREATE INDEX IF NOT EXISTS \"recorded_runs_workflow\" ON \"recorded_runs\" (\"workflow_id\", \"started_at\")";
constexpr const char* kCreateRecordedNodes =
    "CREATE TABLE IF NOT EXISTS \"recorded_nodes\" ("
    "\"run_id\" TEXT NOT NULL, "
    "\"seq\" INTEGER NOT NULL, "
    "\"node_id\" TEXT NOT NULL, "
    "\"node_type\" TEXT NOT NULL, "
    "\"node_name\" TEXT NOT NULL, "
    "\"settings_json\" TEXT NOT NULL, "
    "\"started_at\" INTEGER NOT NULL, "
    "\"duration_us\" INTEGER NOT NULL, "
    "\"error\" TEXT, "
    "PRIMARY KEY (\"run_id\", \"seq\")) WITHOUT ROWID";
// direction: 0 for an input, 1 for an output. stored_bytes is what the row
// holds, full_bytes what the value had before the cap.
constexpr const char* kCreateRecordedValues =
    "CREATE TABLE IF NOT EXISTS \"recorded_values\" ("
    "\"run_id\" TEXT NOT NULL, "
    "\"seq\" INTEGER NOT NULL, "
    "\"direction\" INTEGER NOT NULL, "
    "\"port\" TEXT NOT NULL, "
    "\"value\" TEXT NOT NULL, "
    "\"full_bytes\" INTEGER NOT NULL, "
    "\"stored_bytes\" INTEGER NOT NULL, "
    "PRIMARY KEY (\"run_id\", \"seq\", \"direction\", \"port\")) WITHOUT ROWID";

bool hasRunIdColumn(SQLite::Database& db) {
  SQLite::Statement q(db, "SELECT COUNT(*) FROM pragma_table_info('execution_logs') WHERE name = 'run_id'");
  return q.executeStep() && q.getColumn(0).getInt() == 1;
}

// The automation's own record of its triggers: one row per armed trigger (or
// per trigger that failed to arm), kept across restarts so the counts add
// up. Times are milliseconds since the epoch. Not part of the versioned
// schema: a file of any version gets it when missing, and older programs
// leave it alone.
constexpr const char* kCreateTriggerHealth =
    "CREATE TABLE IF NOT EXISTS \"trigger_health\" ("
    "\"trigger_key\" TEXT NOT NULL PRIMARY KEY, "
    "\"workflow_id\" TEXT NOT NULL, "
    "\"node_id\" TEXT NOT NULL, "
    "\"kind\" TEXT NOT NULL, "
    "\"armed_at\" INTEGER, "
    "\"last_fired_at\" INTEGER, "
    "\"runs_started\" INTEGER NOT NULL DEFAULT 0, "
    "\"last_error\" TEXT NOT NULL DEFAULT '')";

// The dashboard asks for the newest 500 rows by timestamp, newest id first
// among equal seconds. Index entries carry the rowid after the key, so one
// backward scan of this index yields exactly that order without sorting.
constexpr const char* kCreateLogsTimestampIndex =
    "CREATE INDEX IF NOT EXISTS \"execution_logs_timestamp\" ON \"execution_logs\" (\"timestamp\")";

}  // namespace

int StoreSchema::userVersion(SQLite::Database& db) { return db.execAndGet("PRAGMA user_version").getInt(); }

bool StoreSchema::isCurrent(SQLite::Database& db) {
  const int version = userVersion(db);
  if (version > kVersion) return true;  // a newer program's file: not ours to change
  if (version < kVersion) return false;
  SQLite::Statement count(db,
                          "SELECT COUNT(*) FROM sqlite_master WHERE (type = 'index' AND name = 'execution_logs_timestamp') "
                          "OR (type = 'table' AND name IN ('trigger_health', 'recorded_runs', 'recorded_nodes', "
                          "'recorded_values')) OR (type = 'index' AND name = 'recorded_runs_workflow')");
  if (!count.executeStep() || count.getColumn(0).getInt() != 6) return false;
  count.reset();
  return hasRunIdColumn(db);
}

void StoreSchema::migrate(SQLite::Database& db) {
  // A plain read decides first, so that opening a current file needs no write
  // lock (another process may be writing to it).
  if (isCurrent(db)) return;
  // Only an empty file can take incremental vacuum without rewriting it
  // whole; files made by earlier versions reuse their free pages instead.
  // The switch to WAL has written the header already, so the mode takes
  // hold through a VACUUM, instant on an empty file.
  if (userVersion(db) == 0 && db.execAndGet("SELECT COUNT(*) FROM sqlite_master").getInt() == 0 &&
      db.execAndGet("PRAGMA auto_vacuum").getInt() != 2) {
    db.exec("PRAGMA auto_vacuum = INCREMENTAL");
    db.exec("VACUUM");
  }
  // Immediate: two processes opening an old file at once must not both
  // decide to migrate it; the second one sees the new version below.
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  const int version = userVersion(db);
  if (version > kVersion) return;
  if (version == 0) {
    db.exec(kCreateChatSessions);
    db.exec(kCreateChatMessages);
    db.exec(kCreateSavedWorkflows);
    db.exec(kCreateExecutionLogs);
  } else if (version < kVersion) {
    // Versions 1 and 2 differ from 3 only by the missing run log.
    db.exec(kCreateExecutionLogs);
  }
  db.exec(kCreateLogsTimestampIndex);
  db.exec(kCreateTriggerHealth);
  if (!hasRunIdColumn(db)) db.exec(kAddLogsRunId);
  db.exec(kCreateRecordedRuns);
  db.exec(kCreateRecordedRunsIndex);
  db.exec(kCreateRecordedNodes);
  db.exec(kCreateRecordedValues);
  if (version < kVersion) db.exec("PRAGMA user_version = " + std::to_string(kVersion));
  tx.commit();
}

}  // namespace vantrell
