#pragma once

// One run of a graph through the engine, recorded into the run log's store as
// a run by hand (or, given a payload, as triggered from `triggerNodeId`).

#include "await_task.h"

#include "workflow/engine/execution_engine.h"
#include "workflow/runlog/log_service.h"
#include "workflow/runlog/run_log_observer.h"
#include "workflow/runlog/run_recorder.h"

#include <QHash>

#include <memory>
#include <optional>

namespace vantrell::test {

// Waits for the run's end; gives its id.
inline QString recordRun(const std::shared_ptr<LogService>& log, const WorkflowGraph& graph,
                         std::optional<QHash<QString, QString>> payload = std::nullopt,
                         const QString& triggerNodeId = {}) {
  const QString runId = RunRecorder::newRunId();
  RunObserver observer = logAndRecordRun(
      log, RunRecordStart{.runId = runId, .graph = graph, .triggerNodeId = triggerNodeId, .triggerPayload = payload},
      payload.has_value());
  auto engine = std::make_shared<ExecutionEngine>(graph, RunOptions{.triggerPayload = payload,
                                                                    .observer = std::move(observer)});
  awaitTask(engine->execute());
  return runId;
}

}  // namespace vantrell::test
