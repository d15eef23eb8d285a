/*
 * Wraps one run observer around another, storing log lines and node errors before passing them on.
 * Start and completion callbacks are moved across untouched, so they leave no row.
 */
#include "run_log_observer.h"

#include "log_service.h"

namespace vantrell {

RunObserver logRunTo(std::shared_ptr<LogService> log, QString workflowId, bool triggered, RunObserver also) {
  RunObserver observer;
  observer.onNodeStart = std::move(also.onNodeStart);
  observer.onNodeComplete = std::move(also.onNodeComplete);
  // The callbacks hold their own copies, so the log service lives as long as the observer does.
  observer.onNodeError = [log, workflowId, triggered, next = std::move(also.onNodeError)](const QString& nodeId,
                                                                                         const QString& errorText) {
    if (log && triggered) log->logError(workflowId, nodeId, errorText);
    if (next) next(nodeId, errorText);
  };
  observer.onLog = [log, workflowId, next = std::move(also.onLog)](const QString& message, bool isError) {
    if (log) {
      if (isError)
        log->logError(workflowId, QStringLiteral("SYSTEM"), message);
      else
        log->logInfo(workflowId, message);
    }
    if (next) next(message, isError);
  };
  return observer;
}

}  // namespace vantrell
