#pragma once

#include <QString>
#include <QStringList>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace vantrell {

// One column of an insert: its name and the value to store (booleans and
// date-times already turned into integers).
struct ColumnValue {
  const char* name;
  std::variant<qint64, QString> value;
};
using InsertValues = std::vector<ColumnValue>;

class StoreConnection;
// A fire-and-forget write: a run log row, or a step that writes part of a
// recorded run. Steps run on the worker inside the batch's transaction and
// may run again when a busy batch is retried, so they write only what they
// captured.
using QueuedStep = std::function<void(StoreConnection&)>;
using QueuedWrite = std::variant<InsertValues, QueuedStep>;

// The worker thread's side of a store (see StoreWorker): owns the SQLite
// connection and, for the relational store, the queue of fire-and-forget log
// rows. Lives on, and is used only by, the worker thread.
class StoreConnection {
 public:
  struct Sinks {
    // A write changed these tables; told to the owner thread.
    std::function<void(int tables)> changed;
    // A fire-and-forget write failed; told to the owner thread. Needed only
    // by a store that queues log rows.
    std::function<void(const QString& errorText)> failed;
  };
  // Brings a newly opened file to the store's schema (the relational store:
  // StoreSchema::migrate). Throwing refuses the file.
  using Migrate = std::function<void(SQLite::Database&)>;

  StoreConnection(QString path, int busyTimeoutMs, Sinks sinks, Migrate migrate);
  ~StoreConnection();
  StoreConnection(const StoreConnection&) = delete;
  StoreConnection& operator=(const StoreConnection&) = delete;

  // The open connection. The first call opens the file, switches it to WAL
  // and migrates it; when that fails nothing is kept, so the next call
  // tries again (the file may have been repaired or unlocked meanwhile).
  // A full disk is told as such (see explainStoreError).
  SQLite::Database& db();
  bool isOpen() const { return m_db != nullptr; }
  void close();
  // The system's error number behind SQLite's last failure on the open
  // connection (sqlite3_system_errno); 0 when closed.
  int systemErrno() const;

  // The files of the open connection on which this process no longer holds
  // the kernel lock SQLite keeps while it is open: the store itself and, in
  // WAL mode, the DMS byte of its -shm (see ProcessFileLocks for how they are
  // lost). Without them another process takes itself for the only user of
  // the store: it may delete the -wal and -shm we still write to. Empty when
  // closed or when the kernel's lock table cannot be read.
  QStringList filesWithoutLock() const;
  // Closes the connection and opens it again, which takes SQLite's locks
  // anew. A failed open is left to the next operation, which tries again.
  void reopen();

  // A prepared statement kept for the life of the connection, reset and
  // with its bindings cleared.
  SQLite::Statement& cached(const std::string& sql);

  // Inserts one row of the given columns; absent columns take their defaults.
  qint64 insert(const char* table, const InsertValues& values);

  // Queues a fire-and-forget write. Returns true when the queue was empty,
  // so the caller schedules one writeQueuedLogs() for the whole batch.
  bool queueLog(QueuedWrite write);
  // Writes every queued write in one transaction (a log row into
  // execution_logs, a step as it says). While another process
  // holds the write lock the batch is tried again, up to the log wait (see
  // setLogWait); on any other failure, or once that has passed, the rows are
  // reported lost through Sinks::failed (with SQLite's error).
  void writeQueuedLogs();
  void setLogWait(int ms) { m_logWaitMs = ms; }

  // Adds to a running total on one row: `sql` is an UPDATE that takes the
  // amount as its first parameter and the row's key as its second. Inside a
  // batch the amounts are summed and written once per row before it commits
  // (or when writeTotals() asks), since each UPDATE rewrites the whole row and
  // a row with a large column would be rewritten once per step; outside a
  // batch the UPDATE runs at once.
  void addToTotal(const std::string& sql, const std::string& key, qint64 amount);
  // Writes the totals gathered so far in this batch, for a step that reads them.
  void writeTotals();

  void notifyChanged(int tables) { m_sinks.changed(tables); }

 private:
  QString m_path;
  int m_busyTimeoutMs;
  int m_logWaitMs = 0;
  Sinks m_sinks;
  Migrate m_migrate;
  std::unique_ptr<SQLite::Database> m_db;
  // WAL mode took hold (a file system without shared memory keeps the rollback journal).
  bool m_wal = false;
  std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>> m_statements;
  std::vector<QueuedWrite> m_queuedLogs;
  bool m_inBatch = false;
  // Per UPDATE, per key; in the order first added, so a retried batch writes alike.
  std::vector<std::pair<std::pair<std::string, std::string>, qint64>> m_totals;
};

}  // namespace vantrell
