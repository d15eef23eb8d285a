#pragma once

// A run as the application makes one: the engine executing a graph with its
// lines going to the run log and the run recorded in the store.

#include "await_task.h"

#include "workflow/engine/execution_engine.h"
#include "workflow/graph/workflow_graph.h"
#include "workflow/runlog/log_service.h"
#include "workflow/runlog/run_log_observer.h"
#include "workflow/runlog/run_recorder.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

namespace vantrell::test {

// One run of graph through log, started by the trigger node with payload
// when given; its id, once the run has ended.
inline QString recordRun(const std::shared_ptr<LogService>& log, const WorkflowGraph& graph,
                         std::optional<QHash<QString, QString>> payload = std::nullopt, QString triggerNodeId = {}) {
  const QString runId = RunRecorder::newRunId();
  RunObserver observer = logAndRecordRun(
      log, RunRecordStart{.runId = runId, .graph = graph, .triggerNodeId = triggerNodeId, .triggerPayload = payload},
      payload.has_value());
  auto engine = std::make_shared<ExecutionEngine>(graph, RunOptions{.triggerPayload = std::move(payload),
                                                                    .observer = std::move(observer)});
  awaitTask(engine->execute());
  return runId;
}

}  // namespace vantrell::test
