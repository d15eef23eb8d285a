/*
 * Queues run-log lines in the application database and reads them back for clearing and export.
 * The logging calls share one helper that builds a row and hands it over without waiting, while
 * the coroutines wait on the same database. Those with steps after a wait hold their own shared
 * pointer to it, because the service may be gone when they resume. Export turns a failure text
 * from a worker thread into an AppError.
 */
#include "log_service.h"

#include "workflow/formats/csv_writer.h"

#include "core/app_error.h"
#include "platform/documents_dir.h"
#include "platform/whole_file.h"
#include "storage/app_database.h"

#include <QDateTime>
#include <QDir>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace vantrell {
namespace {

void insert(AppDatabase& db, const QString& workflowId, const QString& message, bool isError, const QString& runId) {
  ExecutionLogsCompanion row;
  row.workflowId = workflowId;
  row.message = message;
  row.isError = isError;
  // An empty id leaves the field untouched, so a line logged outside a recorded run is not tied to
  // a run with an empty name.
  if (!runId.isEmpty()) row.runId = runId;
  db.queueLog(std::move(row));
}

// ISO 8601 in local time, without offset, with milliseconds.
QString isoLocal(const QDateTime& time) {
  // Milliseconds are padded to three digits, as in 2024-05-01T10:20:30.007, so within one UTC
  // offset the text sorts in time order.
  return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
}

// Gives the failure's message, or "" once the file is in place.
QString writeLogFile(const QString& path, const QList<ExecutionLog>& logs) {
  QList<QStringList> rows;
  rows.reserve(logs.size() + 1);
  rows.append({QStringLiteral("ID"), QStringLiteral("WorkflowID"), QStringLiteral("Timestamp"),
               QStringLiteral("IsError"), QStringLiteral("Message")});
  for (const ExecutionLog& log : logs)
    rows.append({QString::number(log.id), log.workflowId, isoLocal(log.timestamp),
                 log.isError ? QStringLiteral("TRUE") : QStringLiteral("FALSE"), log.message});
  const QByteArray bytes = writeCsv(rows).toUtf8();

  // No value from the writer means success and becomes "", which the caller tests for.
  return writeWholeFile(path, bytes).value_or(QString());
}

}  // namespace

LogService::LogService(std::shared_ptr<AppDatabase> db) : m_db(std::move(db)) {}

void LogService::logInfo(const QString& workflowId, const QString& message, const QString& runId) {
  insert(*m_db, workflowId, message, false, runId);
}

void LogService::logError(const QString& workflowId, const QString& nodeId, const QString& errorText,
                          const QString& runId) {
  insert(*m_db, workflowId, errorLine(nodeId, errorText), true, runId);
}

QString LogService::errorLine(const QString& nodeId, const QString& errorText) {
  return QStringLiteral("ERROR in Node ") + nodeId + QStringLiteral(": ") + errorText;
}

QCoro::Task<void> LogService::flush() { co_await m_db->flush(); }

// The store runs its calls in the order they were posted, after the inserts
// already queued, so nothing logged before the clear survives it.
QCoro::Task<void> LogService::clearLogs() { return m_db->clearLogs(); }

QCoro::Task<bool> LogService::hasRecordedRuns() {
  auto db = m_db;
  auto listing = db->listRuns(QString(), 1);
  // Only emptiness matters here, so a limit of one run is enough however long the history is.
  const QList<RecordedRun> runs = co_await std::move(listing);
  co_return !runs.isEmpty();
}

QCoro::Task<void> LogService::clearLog(bool alsoRecordedRuns) {
  auto db = m_db;
  auto clearing = db->clearLogs();
  co_await std::move(clearing);
  // The two deletions are separate steps: if the first throws, the recorded runs are untouched; if
  // the second throws, the log is already empty.
  if (!alsoRecordedRuns) co_return;
  auto runs = db->clearRecordedRuns();
  co_await std::move(runs);
}

QCoro::Task<QString> LogService::exportLogsToCsv() {
  auto db = m_db;  // kept alive across the waits
  QList<ExecutionLog> logs = co_await db->getAllLogs();
  // An empty path tells the caller there was nothing to export; a failed write throws instead.
  if (logs.isEmpty()) co_return QString();
  const QString path = QDir(documentsDir())
                           .filePath(QStringLiteral("vantrell_logs_") +
                                     QString::number(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral(".csv"));
  // Encoding and writing a large log takes a while: not on the UI thread.
  QFuture<QString> writing = QtConcurrent::run([path, logs = std::move(logs)] { return writeLogFile(path, logs); });
  const QString failure = co_await writing;
  // The worker returns its message as a value, and it becomes an exception only here, in the
  // coroutine the caller awaits.
  if (!failure.isEmpty()) throw AppError(failure);
  co_return path;
}

}  // namespace vantrell
