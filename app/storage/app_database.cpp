/*
 * Turns typed rows into SQL and back, and hands each database operation as a job to the one worker
 * that owns the connection. Inserts and workflow saves check and convert their values before
 * posting; the job then runs on the worker's connection and the awaiting caller gets its result or
 * exception. Log rows and run steps take a second path: they are collected and shipped in batches,
 * and post() ships the collected ones before each operation so that the order of calls is kept.
 * The table bits given to run() tell which live queries to refresh. A null m_worker marks the
 * database as shut down, after which awaited operations throw and queued writes are reported by
 * signal.
 */
#include "app_database.h"

#include "column_values.h"
#include "live_query.h"
#include "log_writer.h"
#include "store_connection.h"

#include "core/app_error.h"
#include "platform/documents_dir.h"

#include <SQLiteCpp/Transaction.h>

#include <QDir>
#include <QtDebug>


namespace vantrell {
namespace {

// --- values in and out

using column_values::bindMilliseconds;
using column_values::milliseconds;
using column_values::text;
using column_values::utf8;

// Stored as whole seconds since the epoch, read back as local time.
QDateTime dateTime(const SQLite::Statement& q, int column) {
  return QDateTime::fromSecsSinceEpoch(q.getColumn(column).getInt64());
}

// Refuses an invalid date before it can reach the table, and names the table and column in the
// error. Fractions of a second are lost: 1700000000900 ms is stored as 1700000000, so rows written
// within one second tie on time and need the id to order them.
qint64 seconds(const QDateTime& value, const char* table, const char* column) {
  if (!value.isValid())
    throw AppError(QStringLiteral("Cannot write %1: the value of column %2 is not a valid date-time.")
                       .arg(QLatin1String(table), QLatin1String(column)));
  return value.toSecsSinceEpoch();
}

// Refuses an insert set that leaves out columns without default, before any
// SQL runs, naming them.
void requireColumns(const char* table, const QStringList& missing) {
  if (missing.isEmpty()) return;
  throw AppError(QStringLiteral("Cannot insert into %1: no value for column %2, which has no default.")
                     .arg(QLatin1String(table), missing.join(QStringLiteral(", "))));
}

// A field that is not set is left out of the insert, so the column takes its default. No column is
// required here, so even a companion with nothing set passes.
InsertValues values(const ChatSessionsCompanion& row) {
  InsertValues v;
  if (row.id) v.push_back({"id", *row.id});
  if (row.title) v.push_back({"title", *row.title});
  if (row.createdAt) v.push_back({"created_at", seconds(*row.createdAt, "chat_sessions", "created_at")});
  return v;
}

// Collects every missing column before refusing, so one error names them all: a row with only a
// role set fails with "session_id, text_content". The dereferences below rely on that check having
// thrown.
InsertValues values(const ChatMessagesCompanion& row) {
  QStringList missing;
  if (!row.sessionId) missing << QStringLiteral("session_id");
  if (!row.role) missing << QStringLiteral("role");
  if (!row.textContent) missing << QStringLiteral("text_content");
  requireColumns("chat_messages", missing);
  InsertValues v;
  if (row.id) v.push_back({"id", *row.id});
  v.push_back({"session_id", *row.sessionId});
  v.push_back({"role", *row.role});
  v.push_back({"text_content", *row.textContent});
  if (row.timestamp) v.push_back({"timestamp", seconds(*row.timestamp, "chat_messages", "timestamp")});
  return v;
}

InsertValues values(const ExecutionLogsCompanion& row) {
  QStringList missing;
  if (!row.workflowId) missing << QStringLiteral("workflow_id");
  if (!row.message) missing << QStringLiteral("message");
  requireColumns("execution_logs", missing);
  InsertValues v;
  if (row.id) v.push_back({"id", *row.id});
  v.push_back({"workflow_id", *row.workflowId});
  v.push_back({"message", *row.message});
  if (row.isError) v.push_back({"is_error", qint64(*row.isError ? 1 : 0)});
  if (row.timestamp) v.push_back({"timestamp", seconds(*row.timestamp, "execution_logs", "timestamp")});
  // An empty run id counts as none and the column is left out. The log query turns NULL into an
  // empty string, so readers see the same value in both cases.
  if (row.runId && !row.runId->isEmpty()) v.push_back({"run_id", *row.runId});
  return v;
}

// --- rows

constexpr const char* kSessionColumns = "SELECT \"id\", \"title\", \"created_at\" FROM \"chat_sessions\"";
// The order of these columns is the order readMessage() takes them in by index; change both
// together. The same holds for the other column lists and their readers.
constexpr const char* kMessageColumns =
    "SELECT \"id\", \"session_id\", \"role\", \"text_content\", \"timestamp\" FROM \"chat_messages\"";
constexpr const char* kWorkflowColumns =
    "SELECT \"id\", \"name\", \"content_json\", \"is_active\", \"updated_at\" FROM \"saved_workflows\"";
constexpr const char* kLogColumns =
    "SELECT \"id\", \"workflow_id\", \"message\", \"is_error\", \"timestamp\", COALESCE(\"run_id\", '') "
    "FROM \"execution_logs\"";

// Result columns count from 0 here, while the parameters given to bind() count from 1.
ChatSession readSession(const SQLite::Statement& q) {
  return ChatSession{q.getColumn(0).getInt64(), text(q, 1), dateTime(q, 2)};
}

ChatMessage readMessage(const SQLite::Statement& q) {
  return ChatMessage{q.getColumn(0).getInt64(), q.getColumn(1).getInt64(), text(q, 2), text(q, 3), dateTime(q, 4)};
}

SavedWorkflow readWorkflow(const SQLite::Statement& q) {
  return SavedWorkflow{text(q, 0), text(q, 1), text(q, 2), q.getColumn(3).getInt64() != 0, dateTime(q, 4)};
}

ExecutionLog readLog(const SQLite::Statement& q) {
  return ExecutionLog{q.getColumn(0).getInt64(), text(q, 1), text(q, 2), q.getColumn(3).getInt64() != 0,
                      dateTime(q, 4), text(q, 5)};
}

// The left join keeps a health row whose workflow is not in saved_workflows, with an empty name.
// That name is the ninth column, which getTriggerHealth() sorts by its position, so a column added
// before it shifts the sort.
constexpr const char* kTriggerHealthColumns =
    "SELECT h.\"trigger_key\", h.\"workflow_id\", h.\"node_id\", h.\"kind\", h.\"armed_at\", "
    "h.\"last_fired_at\", h.\"runs_started\", h.\"last_error\", COALESCE(w.\"name\", '') "
    "FROM \"trigger_health\" h LEFT JOIN \"saved_workflows\" w ON w.\"id\" = h.\"workflow_id\"";

TriggerHealth readTriggerHealth(const SQLite::Statement& q) {
  return TriggerHealth{text(q, 0), text(q, 1), text(q, 2), text(q, 3), milliseconds(q, 4), milliseconds(q, 5),
                       q.getColumn(6).getInt64(), text(q, 7), text(q, 8)};
}

// Opens no transaction of its own: replaceTriggerHealth() calls it inside one, while
// saveTriggerHealth() lets the single statement commit by itself.
void writeTriggerHealth(StoreConnection& c, const TriggerHealth& row) {
  SQLite::Statement& q = c.cached(
      "INSERT OR REPLACE INTO \"trigger_health\" (\"trigger_key\", \"workflow_id\", \"node_id\", \"kind\", "
      "\"armed_at\", \"last_fired_at\", \"runs_started\", \"last_error\") VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  q.bind(1, utf8(row.triggerKey));
  q.bind(2, utf8(row.workflowId));
  q.bind(3, utf8(row.nodeId));
  q.bind(4, utf8(row.kind));
  bindMilliseconds(q, 5, row.armedAt);
  bindMilliseconds(q, 6, row.lastFiredAt);
  q.bind(7, static_cast<int64_t>(row.runsStarted));
  q.bind(8, utf8(row.lastError));
  q.exec();
  // The cached statement outlives this call. SQLite refuses new bindings on a statement that has
  // been stepped and not reset, so it is reset for the next row.
  q.tryReset();
}

// Reads every row of a statement. Statements are not kept between reads: a
// statement left open would pin an old snapshot of the WAL file.
template <typename Row, typename Read>
QList<Row> readAll(SQLite::Statement& q, Read read) {
  QList<Row> rows;
  while (q.executeStep()) rows.append(read(q));
  return rows;
}

// For queries without parameters. The statement is local, so it is finalized on return and holds
// no read snapshot open between runs.
template <typename Row, typename Read>
QList<Row> select(StoreConnection& c, const std::string& sql, Read read) {
  SQLite::Statement q(c.db(), sql);
  return readAll<Row>(q, read);
}

}  // namespace

// --- the worker thread

namespace {

// The sinks hold a plain pointer to the owner, which stays valid because the owner's destructor
// ends the worker first. Calls still queued when the owner is destroyed are dropped by Qt, since
// the owner is their context object.
LogWriter::Sinks writerSinks(AppDatabase* owner) {
  LogWriter::Sinks sinks;
  // Both are told on the owner's thread, posted in the order they happen.
  sinks.changed = [owner](int tables) {
    QMetaObject::invokeMethod(owner, [owner, tables] { emit owner->tablesChanged(tables); }, Qt::QueuedConnection);
  };
  sinks.failed = [owner](const QString& errorText) {
    QMetaObject::invokeMethod(
        owner,
        [owner, errorText] {
          qWarning().noquote() << "Run log write failed:" << errorText;
          emit owner->backgroundWriteFailed(errorText);
        },
        Qt::QueuedConnection);
  };
  return sinks;
}

}  // namespace

// --- AppDatabase

QString AppDatabase::defaultPath() { return QDir(documentsDir()).filePath(QString::fromLatin1(kFileName)); }

AppDatabase::AppDatabase(QObject* parent) : AppDatabase(defaultPath(), Options{}, parent) {}

AppDatabase::AppDatabase(QString path, Options options, QObject* parent)
    : QObject(parent), m_path(std::move(path)), m_options(options) {
  // Takes m_path, not path, which has been moved from by now.
  m_worker = std::make_unique<LogWriter>(m_path, m_options, writerSinks(this));
}

AppDatabase::~AppDatabase() { shutdown(); }

// Ships the rows still collected before the worker is destroyed, or they would never reach it. A
// second call finds no worker and returns, so the destructor may follow an explicit shutdown.
void AppDatabase::shutdown() {
  if (!m_worker) return;
  m_worker->shipLogs();
  m_worker.reset();
}

// run() checks this at its start and post() again just before using the worker. Within run(), a
// coroutine, the exception ends up in the task and reaches the caller at the await.
void AppDatabase::requireRunning() const {
  if (!m_worker) throw AppError(QStringLiteral("The database has been closed: ") + m_path);
}

void AppDatabase::post(StoreWorker::Job job) {
  requireRunning();
  m_worker->shipLogs();  // rows logged before this operation are written before it
  m_worker->post(std::move(job));
}

void AppDatabase::queueLog(ExecutionLogsCompanion row) {
  // Checked before the worker is looked at, so a row with a missing column or invalid date throws
  // even after shutdown. A closed database, by contrast, is reported through the signal.
  InsertValues checked = values(row);
  if (!m_worker) {
    const QString error = QStringLiteral("1 log row(s) could not be written: The database has been closed: ") + m_path;
    qWarning().noquote() << "Run log write failed:" << error;
    emit backgroundWriteFailed(error);
    return;
  }
  // One hand-over per event-loop turn, however many rows the turn logged.
  if (m_worker->collectLog(std::move(checked)))
    QMetaObject::invokeMethod(
        this,
        [this] {
          // shutdown() may have run between the queuing and this call; it has then already shipped
          // the rows itself.
          if (m_worker) m_worker->shipLogs();
        },
        Qt::QueuedConnection);
}

// Steps go through the same collector as log rows, which keeps the two in the order they were
// queued. Nothing about a step is checked here, so this does not throw for its content.
void AppDatabase::queueStep(QueuedStep step) {
  if (!m_worker) {
    const QString error = QStringLiteral("1 recorded run step could not be written: The database has been closed: ") + m_path;
    qWarning().noquote() << "Run log write failed:" << error;
    emit backgroundWriteFailed(error);
    return;
  }
  if (m_worker->collectLog(std::move(step)))
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (m_worker) m_worker->shipLogs();
        },
        Qt::QueuedConnection);
}

// The arguments are captured by value because the job runs later on the worker thread, when the
// caller's variables may be gone.
QCoro::Task<QList<RecordedRun>> AppDatabase::listRuns(QString workflowId, int limit) {
  return run<QList<RecordedRun>>(
      [workflowId, limit](StoreConnection& c) { return run_records::list(c, workflowId, limit); });
}

QCoro::Task<std::optional<RecordedRunDetail>> AppDatabase::getRun(QString runId) {
  return run<std::optional<RecordedRunDetail>>([runId](StoreConnection& c) { return run_records::load(c, runId); });
}

QCoro::Task<void> AppDatabase::clearRecordedRuns() {
  return run<void>(
      [](StoreConnection& c) {
        // The transaction rolls back in its destructor unless commit() was reached, so an
        // exception in between leaves the recorded runs as they were.
        SQLite::Transaction tx(c.db());
        run_records::clear(c);
        tx.commit();
        c.db().exec("PRAGMA incremental_vacuum");
      },
      kRecordedRunsTable);
}

QCoro::Task<int> AppDatabase::applyRunRetention(RunRetention retention) {
  return run<int>(
      [retention](StoreConnection& c) {
        SQLite::Transaction tx(c.db());
        const int removed = run_records::applyRetention(c, retention);
        tx.commit();
        c.db().exec("PRAGMA incremental_vacuum");
        return removed;
      },
      kRecordedRunsTable);
}

// Operations without checks of their own just hand back the task of run().

QCoro::Task<void> AppDatabase::flush() {
  // The empty job is enough: post() ships the collected log rows ahead of it and the worker runs
  // jobs in order, so its completion means the earlier ones are done.
  return run<void>([](StoreConnection&) {});
}

QCoro::Task<void> AppDatabase::close() {
  return run<void>([](StoreConnection& c) { c.close(); });
}

QCoro::Task<QStringList> AppDatabase::keepLocks() {
  return run<QStringList>([](StoreConnection& c) {
    // The list must be taken before reopening, since the new connection holds the locks again and
    // would show nothing lost. No table is named as written, so live queries do not re-run.
    QStringList lost = c.filesWithoutLock();
    if (!lost.isEmpty()) c.reopen();
    return lost;
  });
}

// --- chat sessions and messages

std::shared_ptr<LiveQuery<ChatSession>> AppDatabase::watchAllSessions() {
  return std::make_shared<LiveQuery<ChatSession>>(this, kChatSessionsTable, [](StoreConnection& c) {
    return select<ChatSession>(c, std::string(kSessionColumns) + " ORDER BY \"created_at\" DESC, \"id\" DESC",
                               readSession);
  });
}

namespace {
// Used by both the live query and the one-time read, so they agree on the order. Messages sent at
// 10:00:00.2 and 10:00:00.7 share one stored second, and the id puts the earlier inserted one
// first.
QList<ChatMessage> messagesOf(StoreConnection& c, qint64 sessionId) {
  SQLite::Statement q(c.db(), std::string(kMessageColumns) +
                                  " WHERE \"session_id\" = ? ORDER BY \"timestamp\" ASC, \"id\" ASC");
  q.bind(1, static_cast<int64_t>(sessionId));
  return readAll<ChatMessage>(q, readMessage);
}
}  // namespace

std::shared_ptr<LiveQuery<ChatMessage>> AppDatabase::watchMessagesForSession(qint64 sessionId) {
  // Refreshing goes by table, not by session: a message written to another session re-runs this
  // query too.
  return std::make_shared<LiveQuery<ChatMessage>>(
      this, kChatMessagesTable, [sessionId](StoreConnection& c) { return messagesOf(c, sessionId); });
}

QCoro::Task<QList<ChatMessage>> AppDatabase::getMessagesForSession(qint64 sessionId) {
  return run<QList<ChatMessage>>([sessionId](StoreConnection& c) { return messagesOf(c, sessionId); });
}

QCoro::Task<qint64> AppDatabase::insertSession(ChatSessionsCompanion row) {
  // The conversion runs on the caller's thread before anything is posted. As this is a coroutine,
  // a refused row fails the returned task instead of throwing from the call.
  const InsertValues v = values(row);
  auto task = run<qint64>([v](StoreConnection& c) { return c.insert("chat_sessions", v); }, kChatSessionsTable);
  co_return co_await std::move(task);
}

QCoro::Task<qint64> AppDatabase::insertMessage(ChatMessagesCompanion row) {
  const InsertValues v = values(row);
  auto task = run<qint64>([v](StoreConnection& c) { return c.insert("chat_messages", v); }, kChatMessagesTable);
  co_return co_await std::move(task);
}

QCoro::Task<void> AppDatabase::deleteSession(qint64 sessionId) {
  return run<void>(
      [sessionId](StoreConnection& c) {
        // Both deletes take effect or neither does, so a failure cannot leave a session stripped
        // of its messages. An unknown id deletes nothing and still completes normally.
        SQLite::Transaction tx(c.db());
        SQLite::Statement messages(c.db(), "DELETE FROM \"chat_messages\" WHERE \"session_id\" = ?");
        messages.bind(1, static_cast<int64_t>(sessionId));
        messages.exec();
        SQLite::Statement session(c.db(), "DELETE FROM \"chat_sessions\" WHERE \"id\" = ?");
        session.bind(1, static_cast<int64_t>(sessionId));
        session.exec();
        tx.commit();
      },
      kChatSessionsTable | kChatMessagesTable);
}

// --- saved workflows

QCoro::Task<std::optional<SavedWorkflow>> AppDatabase::getWorkflowById(QString id) {
  return run<std::optional<SavedWorkflow>>([id](StoreConnection& c) -> std::optional<SavedWorkflow> {
    SQLite::Statement q(c.db(), std::string(kWorkflowColumns) + " WHERE \"id\" = ?");
    q.bind(1, utf8(id));
    // An unknown id is an ordinary answer, not an error.
    if (!q.executeStep()) return std::nullopt;
    return readWorkflow(q);
  });
}

QCoro::Task<QList<SavedWorkflow>> AppDatabase::getActiveWorkflows() {
  // No order is asked for, so callers must not rely on the sequence of the rows.
  return run<QList<SavedWorkflow>>([](StoreConnection& c) {
    return select<SavedWorkflow>(c, std::string(kWorkflowColumns) + " WHERE \"is_active\" = 1", readWorkflow);
  });
}

QCoro::Task<void> AppDatabase::saveWorkflow(SavedWorkflow row) {
  // Converted before posting, so an invalid date fails the save without touching the stored row.
  const qint64 updatedAt = seconds(row.updatedAt, "saved_workflows", "updated_at");
  auto task = run<void>(
      [row, updatedAt](StoreConnection& c) {
        // The upsert changes an existing row in place, where INSERT OR REPLACE would delete it and
        // insert a new one.
        SQLite::Statement& q = c.cached(
            "INSERT INTO \"saved_workflows\" (\"id\", \"name\", \"content_json\", \"is_active\", \"updated_at\") "
            "VALUES (?, ?, ?, ?, ?) ON CONFLICT (\"id\") DO UPDATE SET \"name\" = excluded.\"name\", "
            "\"content_json\" = excluded.\"content_json\", \"is_active\" = excluded.\"is_active\", "
            "\"updated_at\" = excluded.\"updated_at\"");
        q.bind(1, utf8(row.id));
        q.bind(2, utf8(row.name));
        q.bind(3, utf8(row.contentJson));
        q.bind(4, row.isActive ? 1 : 0);
        q.bind(5, static_cast<int64_t>(updatedAt));
        q.exec();
        q.tryReset();
      },
      kSavedWorkflowsTable);
  co_await std::move(task);
}

QCoro::Task<void> AppDatabase::deleteWorkflow(QString id) {
  return run<void>(
      [id](StoreConnection& c) {
        SQLite::Statement q(c.db(), "DELETE FROM \"saved_workflows\" WHERE \"id\" = ?");
        q.bind(1, utf8(id));
        q.exec();
      },
      kSavedWorkflowsTable);
}

std::shared_ptr<LiveQuery<SavedWorkflow>> AppDatabase::watchAllWorkflows() {
  return std::make_shared<LiveQuery<SavedWorkflow>>(this, kSavedWorkflowsTable, [](StoreConnection& c) {
    return select<SavedWorkflow>(c, std::string(kWorkflowColumns) + " ORDER BY \"updated_at\" DESC", readWorkflow);
  });
}

// --- run log

QCoro::Task<qint64> AppDatabase::insertLog(ExecutionLogsCompanion row) {
  // Unlike queueLog(), this answers with the new id and reports failure to the awaiting caller.
  // Rows queued earlier are still written first, because run() goes through post().
  const InsertValues v = values(row);
  auto task = run<qint64>([v](StoreConnection& c) { return c.insert("execution_logs", v); }, kExecutionLogsTable);
  co_return co_await std::move(task);
}

QString AppDatabase::recentLogsSql() {
  // Newest id first among rows of the same second, so that "the newest 500"
  // is well defined; the timestamp index serves this order directly.
  return QString::fromLatin1(kLogColumns) + QStringLiteral(" ORDER BY \"timestamp\" DESC, \"id\" DESC LIMIT ") +
         QString::number(kRecentLogsLimit);
}

std::shared_ptr<LiveQuery<ExecutionLog>> AppDatabase::watchRecentLogs() {
  return std::make_shared<LiveQuery<ExecutionLog>>(
      this, kExecutionLogsTable,
      [sql = recentLogsSql().toStdString()](StoreConnection& c) { return select<ExecutionLog>(c, sql, readLog); });
}

QCoro::Task<void> AppDatabase::clearLogs() {
  // Log rows queued before this call are written first and then deleted with the rest; rows queued
  // after it survive.
  return run<void>([](StoreConnection& c) { c.db().exec("DELETE FROM \"execution_logs\""); }, kExecutionLogsTable);
}

QCoro::Task<QList<ExecutionLog>> AppDatabase::getAllLogs() {
  return run<QList<ExecutionLog>>([](StoreConnection& c) { return select<ExecutionLog>(c, kLogColumns, readLog); });
}

QCoro::Task<void> AppDatabase::replaceTriggerHealth(QList<TriggerHealth> rows) {
  return run<void>(
      [rows](StoreConnection& c) {
        // The delete and the inserts commit together, so another process reading the file sees the
        // old set or the new one, never an empty table in between. An empty list just clears the
        // table.
        SQLite::Transaction tx(c.db());
        c.db().exec("DELETE FROM \"trigger_health\"");
        for (const TriggerHealth& row : rows) writeTriggerHealth(c, row);
        tx.commit();
      },
      kTriggerHealthTable);
}

QCoro::Task<void> AppDatabase::saveTriggerHealth(TriggerHealth row) {
  return run<void>([row](StoreConnection& c) { writeTriggerHealth(c, row); }, kTriggerHealthTable);
}

QCoro::Task<QList<TriggerHealth>> AppDatabase::getTriggerHealth() {
  return run<QList<TriggerHealth>>([](StoreConnection& c) {
    // ORDER BY 9 sorts by the workflow name, so rows without a matching workflow, whose name is
    // empty, come first.
    return select<TriggerHealth>(c, std::string(kTriggerHealthColumns) + " ORDER BY 9, h.\"node_id\"",
                                 readTriggerHealth);
  });
}

}  // namespace vantrell
