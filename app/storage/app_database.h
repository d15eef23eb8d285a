#pragma once

#include "run_records.h"
#include "store_connection.h"
#include "store_worker.h"
#include "table_rows.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include <qcoro/qcorotask.h>

namespace vantrell {

class LogWriter;
template <typename Row>
class LiveQuery;

struct AppDatabaseOptions {
  // How long a statement waits for another process's lock before failing
  // with "database is locked" (the CLI may write while the app runs).
  int busyTimeoutMs = 2000;
  // How long a queued (fire-and-forget) log row keeps trying against another
  // process's lock before it is reported lost. Nobody waits on these rows, so
  // they may wait far longer than an operation a caller awaits.
  int logWaitMs = 60000;
  // Least time between the starts of two runs of one live query.
  int liveQueryIntervalMs = 50;
};

// The relational store: chat sessions and messages, saved workflows and the
// run log in one SQLite file (WAL mode, schema version 3).
//
// Threading: one worker thread (StoreWorker) owns the connection; every operation is posted
// to it in order and answered as a task that resumes on the caller's thread.
// Operations are called on the thread this object lives on (the UI thread),
// which never waits for the worker.
// The file is opened (and migrated) by the first operation. A failed open is
// reported to that operation and tried again by the next one.
//
// Live queries (watch...) re-run after every write through this object that
// touches their tables; see LiveQuery for how bursts are coalesced.
class AppDatabase : public QObject {
  Q_OBJECT
 public:
  using Options = AppDatabaseOptions;

  static constexpr const char* kFileName = "vantrell_studio.sqlite";
  // The store's file in the documents directory.
  static QString defaultPath();

  explicit AppDatabase(QObject* parent = nullptr);
  explicit AppDatabase(QString path, Options options = {}, QObject* parent = nullptr);
  // Runs shutdown().
  ~AppDatabase() override;

  const QString& path() const { return m_path; }
  const Options& options() const { return m_options; }

  // --- chat sessions and messages
  // All sessions, newest first.
  std::shared_ptr<LiveQuery<ChatSession>> watchAllSessions();
  // The session's messages, oldest first.
  std::shared_ptr<LiveQuery<ChatMessage>> watchMessagesForSession(qint64 sessionId);
  QCoro::Task<QList<ChatMessage>> getMessagesForSession(qint64 sessionId);
  // Return the new row's id.
  QCoro::Task<qint64> insertSession(ChatSessionsCompanion row);
  QCoro::Task<qint64> insertMessage(ChatMessagesCompanion row);
  // The session's messages, then the session, in one transaction.
  QCoro::Task<void> deleteSession(qint64 sessionId);

  // --- saved workflows
  QCoro::Task<std::optional<SavedWorkflow>> getWorkflowById(QString id);
  QCoro::Task<QList<SavedWorkflow>> getActiveWorkflows();
  // Insert, or replace every column of the row with the same id.
  QCoro::Task<void> saveWorkflow(SavedWorkflow row);
  // The workflow's log rows stay.
  QCoro::Task<void> deleteWorkflow(QString id);
  // All workflows, most recently updated first.
  std::shared_ptr<LiveQuery<SavedWorkflow>> watchAllWorkflows();

  // --- run log
  QCoro::Task<qint64> insertLog(ExecutionLogsCompanion row);
  // Fire-and-forget insert. The row is checked now (throws AppError for a
  // missing column); queued rows are written together, one transaction per
  // worker turn, before any later operation runs. A failed write is reported
  // through backgroundWriteFailed and on the console.
  void queueLog(ExecutionLogsCompanion row);
  // The 500 newest rows, newest first.
  std::shared_ptr<LiveQuery<ExecutionLog>> watchRecentLogs();
  QCoro::Task<void> clearLogs();
  // Every row in table order, for the export.
  QCoro::Task<QList<ExecutionLog>> getAllLogs();

  static constexpr int kRecentLogsLimit = 500;
  // The statement behind watchRecentLogs().
  static QString recentLogsSql();

  // --- recorded runs
  // Fire-and-forget step of a recorded run (see run_records): runs on the
  // worker in the run log's batch, in order with the log rows, so a run's
  // lines and its record reach the file in the same transactions. A failure
  // is told as for queueLog.
  void queueStep(QueuedStep step);
  // Newest first; every workflow's when workflowId is empty; limit <= 0: all.
  QCoro::Task<QList<RecordedRun>> listRuns(QString workflowId, int limit);
  QCoro::Task<std::optional<RecordedRunDetail>> getRun(QString runId);
  QCoro::Task<void> clearRecordedRuns();
  // Answers how many runs went.
  QCoro::Task<int> applyRunRetention(RunRetention retention);

  // --- trigger health (written by the automation runner, read by anyone)
  // Makes rows the table's whole content, in one transaction.
  QCoro::Task<void> replaceTriggerHealth(QList<TriggerHealth> rows);
  // Inserts or replaces one row as it is.
  QCoro::Task<void> saveTriggerHealth(TriggerHealth row);
  // Every row with its workflow's name, by workflow name and node id.
  QCoro::Task<QList<TriggerHealth>> getTriggerHealth();

  // --- lifecycle
  // Completes once everything queued before it has been written.
  QCoro::Task<void> flush();
  // flush(), then closes the connection. A later operation opens it again.
  QCoro::Task<void> close();
  // Finishes every queued operation (queued log rows included), closes the
  // connection and ends the worker; blocks until then, which is at once
  // after an awaited close(). Later operations fail with an AppError.
  void shutdown();
  bool isShutDown() const { return !m_worker; }
  // Checks that this process still holds the kernel locks SQLite keeps on
  // the open store (see StoreConnection::filesWithoutLock); when it lost
  // them, reopens the connection, which takes them again. Answers the files
  // that had lost theirs: empty when all was well or the store is closed.
  QCoro::Task<QStringList> keepLocks();

  // Runs job on the worker thread and resumes the caller on its own thread
  // with the job's result or exception. `writes` names the tables the job
  // changes; their live queries refresh when it succeeds.
  template <typename T>
  QCoro::Task<T> run(std::function<T(StoreConnection&)> job, int writes = 0);

 signals:
  // A write through this object changed these tables (StoreTable bits).
  void tablesChanged(int tables);
  // A fire-and-forget write failed; nobody awaited it, so it is told here.
  void backgroundWriteFailed(const QString& errorText);

 private:
  // Runs job on the worker after the queued log rows have been written.
  void post(StoreWorker::Job job);
  void requireRunning() const;

  QString m_path;
  Options m_options;
  std::unique_ptr<LogWriter> m_worker;
};

template <typename T>
QCoro::Task<T> AppDatabase::run(std::function<T(StoreConnection&)> job, int writes) {
  requireRunning();
  auto task = StoreWorker::runThrough<T>([this](StoreWorker::Job posted) { post(std::move(posted)); },
                                         std::move(job), writes);
  if constexpr (std::is_void_v<T>) {
    co_await std::move(task);
  } else {
    co_return co_await std::move(task);
  }
}

}  // namespace vantrell
