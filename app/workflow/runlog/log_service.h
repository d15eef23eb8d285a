#pragma once

#include "run_recorder.h"

#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace vantrell {

class AppDatabase;

// The run log: every line a workflow run reports becomes one row of
// execution_logs. Inserts are fire-and-forget (a run never waits for its log);
// they are written in order, batched per worker turn, and everything logged
// before AppDatabase::flush()/close() is on disk when that completes.
class LogService {
 public:
  explicit LogService(std::shared_ptr<AppDatabase> db);

  // Stores the message as it is; runId names the recorded run it belongs to.
  void logInfo(const QString& workflowId, const QString& message, const QString& runId = {});
  // Stores errorLine(nodeId, errorText) as an error row.
  void logError(const QString& workflowId, const QString& nodeId, const QString& errorText,
                const QString& runId = {});
  // "ERROR in Node <nodeId>: <errorText>": how a failure reads in the log.
  static QString errorLine(const QString& nodeId, const QString& errorText);

  // Writes every log row, in table order, to "vantrell_logs_<ms since epoch>.csv"
  // in the documents directory and gives its path; gives "" and writes
  // nothing when the log is empty. The file appears whole or not at all.
  QCoro::Task<QString> exportLogsToCsv();

  // Deletes every log row, also those logged just before and not yet
  // written: they were made first, so they go too.
  QCoro::Task<void> clearLogs();

  // Completes when everything logged so far is written.
  QCoro::Task<void> flush();

  // Whether any run is recorded: clearing the log then offers to clear them too.
  QCoro::Task<bool> hasRecordedRuns();
  // Empties the run log, and the recorded runs when asked.
  QCoro::Task<void> clearLog(bool alsoRecordedRuns);

  const std::shared_ptr<AppDatabase>& database() const { return m_db; }

  // What recorded runs keep; the runners read it when a run starts.
  const RunRecordLimits& recordLimits() const { return m_limits; }
  void setRecordLimits(const RunRecordLimits& limits) { m_limits = limits; }

 private:
  std::shared_ptr<AppDatabase> m_db;
  RunRecordLimits m_limits;
};

}  // namespace vantrell
