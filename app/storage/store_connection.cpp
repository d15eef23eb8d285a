#include "store_connection.h"

#include "store_error.h"
#include "table_rows.h"

#include "platform/process_file_locks.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Transaction.h>

#include <sqlite3.h>

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <exception>

namespace vantrell {

StoreConnection::StoreConnection(QString path, int busyTimeoutMs, Sinks sinks, Migrate migrate)
    : m_path(std::move(path)),
      m_busyTimeoutMs(busyTimeoutMs),
      m_sinks(std::move(sinks)),
      m_migrate(std::move(migrate)) {}

StoreConnection::~StoreConnection() { close(); }

SQLite::Database& StoreConnection::db() {
  if (m_db) return *m_db;
  auto db = std::make_unique<SQLite::Database>(QFile::encodeName(m_path).toStdString(),
                                               SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, m_busyTimeoutMs);
  bool wal = false;
  try {
    // Readers (live queries, another process) never block the writer and a
    // killed process leaves the file consistent. NORMAL syncs at checkpoints
    // only: in WAL mode that still never corrupts, and a crash of the program
    // loses no committed transaction (a power cut may lose the last few).
    wal = db->execAndGet("PRAGMA journal_mode = WAL").getString() == "wal";
    db->exec("PRAGMA synchronous = NORMAL");
    m_migrate(*db);
  } catch (...) {
    // Told while the connection that knows the system's reason still exists.
    std::rethrow_exception(explainStoreError(std::current_exception(), sqlite3_system_errno(db->getHandle())));
  }
  m_db = std::move(db);
  m_wal = wal;
  return *m_db;
}

int StoreConnection::systemErrno() const { return m_db ? sqlite3_system_errno(m_db->getHandle()) : 0; }

void StoreConnection::close() {
  m_statements.clear();  // statements must go before their connection
  m_db.reset();
}

QStringList StoreConnection::filesWithoutLock() const {
  // An open connection in WAL mode keeps a shared lock on the store between
  // transactions and one on the -shm for as long as it is mapped; in rollback
  // mode nothing is held between transactions.
  if (!m_db || !m_wal) return {};
  const ProcessFileLocks locks = ProcessFileLocks::current();
  if (!locks.known()) return {};
  QStringList lost;
  for (const QString& file : {m_path, m_path + QStringLiteral("-shm")})
    if (!locks.covers(file)) lost.append(file);
  return lost;
}

void StoreConnection::reopen() {
  close();
  try {
    db();
  } catch (...) {
    // Reported to the operation that opens it next.
  }
}

SQLite::Statement& StoreConnection::cached(const std::string& sql) {
  auto& slot = m_statements[sql];
  if (!slot) {
    slot = std::make_unique<SQLite::Statement>(db(), sql);
  } else {
    // The result only repeats the last step's error, which was reported then.
    slot->tryReset();
    slot->clearBindings();
  }
  return *slot;
}

qint64 StoreConnection::insert(const char* table, const InsertValues& values) {
  std::string sql = std::string("INSERT INTO \"") + table + "\" ";
  if (values.empty()) {
    sql += "DEFAULT VALUES";
  } else {
    std::string columns, params;
    for (const ColumnValue& v : values) {
      if (!columns.empty()) {
        columns += ", ";
        params += ", ";
      }
      columns += std::string("\"") + v.name + "\"";
      params += "?";
    }
    sql += "(" + columns + ") VALUES (" + params + ")";
  }
  SQLite::Statement& insert = cached(sql);
  int index = 1;
  for (const ColumnValue& v : values) {
    if (const auto* number = std::get_if<qint64>(&v.value))
      insert.bind(index, static_cast<int64_t>(*number));
    else
      insert.bind(index, std::get<QString>(v.value).toUtf8().toStdString());
    ++index;
  }
  insert.exec();
  const qint64 id = m_db->getLastInsertRowid();
  insert.tryReset();  // ends the statement so a later COMMIT is not held up
  return id;
}

void StoreConnection::addToTotal(const std::string& sql, const std::string& key, qint64 amount) {
  if (!m_inBatch) {
    SQLite::Statement& update = cached(sql);
    update.bind(1, static_cast<int64_t>(amount));
    update.bind(2, key);
    update.exec();
    update.tryReset();
    return;
  }
  // Few distinct rows per batch (one per recorded run), so a scan is enough.
  for (auto& [target, sum] : m_totals) {
    if (target.second == key && target.first == sql) {
      sum += amount;
      return;
    }
  }
  m_totals.push_back({{sql, key}, amount});
}

void StoreConnection::writeTotals() {
  std::vector<std::pair<std::pair<std::string, std::string>, qint64>> totals;
  totals.swap(m_totals);
  for (const auto& [target, sum] : totals) {
    SQLite::Statement& update = cached(target.first);
    update.bind(1, static_cast<int64_t>(sum));
    update.bind(2, target.second);
    update.exec();
    update.tryReset();
  }
}

bool StoreConnection::queueLog(QueuedWrite write) {
  const bool wasEmpty = m_queuedLogs.empty();
  m_queuedLogs.push_back(std::move(write));
  return wasEmpty;
}

void StoreConnection::writeQueuedLogs() {
  if (m_queuedLogs.empty()) return;
  std::vector<QueuedWrite> rows;
  rows.swap(m_queuedLogs);
  bool steps = false;
  // SQLite's busy handler polls: a process that writes back to back (the
  // CLI's log-burst, an import) can take the lock again at every release and
  // starve us past one busy timeout. The rows are not lost for that; the
  // rolled-back batch is simply tried again.
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    // A rolled-back try's totals went with it; the retry gathers them anew.
    m_totals.clear();
    try {
      SQLite::Transaction tx(db());
      m_inBatch = true;
      for (const QueuedWrite& write : rows) {
        if (const auto* row = std::get_if<InsertValues>(&write)) {
          insert("execution_logs", *row);
        } else {
          std::get<QueuedStep>(write)(*this);
          steps = true;
        }
      }
      writeTotals();
      m_inBatch = false;
      tx.commit();
      break;
    } catch (const std::exception& e) {
      m_inBatch = false;
      m_totals.clear();
      const auto* sql = dynamic_cast<const SQLite::Exception*>(&e);
      if (sql && (sql->getErrorCode() & 0xff) == SQLITE_BUSY && waited.elapsed() < m_logWaitMs) {
        QThread::msleep(5);  // in case the lock was refused without waiting
        continue;
      }
      QString reason = QString::fromUtf8(e.what());
      try {
        std::rethrow_exception(explainStoreError(std::current_exception(), systemErrno()));
      } catch (const std::exception& explained) {
        reason = QString::fromUtf8(explained.what());
      }
      m_sinks.failed(QStringLiteral("%1 log row(s) could not be written: %2").arg(rows.size()).arg(reason));
      return;
    }
  }
  if (steps) {
    // Retention may have freed pages; a file made with incremental vacuum
    // gives them back (elsewhere the pragma does nothing).
    try {
      db().exec("PRAGMA incremental_vacuum");
    } catch (const std::exception&) {
      // Space is given back on a later batch.
    }
  }
  m_sinks.changed(kExecutionLogsTable | (steps ? kRecordedRunsTable : 0));
}

}  // namespace vantrell
