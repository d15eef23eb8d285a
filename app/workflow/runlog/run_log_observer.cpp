/*
 * Layers run callbacks so that one event is stored first and then handed on. For a recorded run
 * the recorder wraps the caller's callbacks and the log wraps the result, so an event both handle
 * reaches the log, then the recorder, then the caller. Both layers get the same run id, which ties
 * the log rows to the recorded run.
 */
#include "run_log_observer.h"

#include "log_service.h"

namespace vantrell {

RunObserver logRunTo(std::shared_ptr<LogService> log, QString workflowId, bool triggered, RunObserver also,
                     QString runId) {
  RunObserver observer;
  observer.onNodeStart = std::move(also.onNodeStart);
  observer.onNodeComplete = std::move(also.onNodeComplete);
  observer.onNodeRecord = std::move(also.onNodeRecord);
  observer.onRunEnd = std::move(also.onRunEnd);
  observer.onNodeError = [log, workflowId, triggered, runId, next = std::move(also.onNodeError)](
                             const QString& nodeId, const QString& errorText) {
    if (log && triggered) log->logError(workflowId, nodeId, errorText, runId);
    if (next) next(nodeId, errorText);
  };
  observer.onLog = [log, workflowId, runId, next = std::move(also.onLog)](const QString& message, bool isError) {
    if (log) {
      if (isError)
        log->logError(workflowId, QStringLiteral("SYSTEM"), message, runId);
      else
        log->logInfo(workflowId, message, runId);
    }
    if (next) next(message, isError);
  };
  return observer;
}

RunObserver logAndRecordRun(std::shared_ptr<LogService> log, RunRecordStart start, bool triggered, RunObserver also) {
  if (!log) return logRunTo(nullptr, start.graph.id, triggered, std::move(also));
  if (start.runId.isEmpty()) start.runId = RunRecorder::newRunId();
  // Both ids are copied out before start is moved into the recorder, because logRunTo still needs
  // them afterwards.
  const QString runId = start.runId;
  const QString workflowId = start.graph.id;
  RunObserver recorded = RunRecorder::record(log->database(), std::move(start), log->recordLimits(), std::move(also));
  return logRunTo(std::move(log), workflowId, triggered, std::move(recorded), runId);
}

}  // namespace vantrell
