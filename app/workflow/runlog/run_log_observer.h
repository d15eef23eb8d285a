#pragma once

#include "run_recorder.h"

#include "workflow/engine/execution_engine.h"

#include <QString>

#include <memory>

namespace vantrell {

class LogService;

// The run log's side of a run, the same for every runner (the editor, the
// automation, the command line): every line of the run becomes a row, its
// errors under "SYSTEM"; a triggered run also stores each failing node's
// error, since nobody watches its canvas. `also` hears every event after the
// log has it. A null log stores nothing and only passes the events on. The
// rows name runId, the recorded run they belong to, when it is given.
RunObserver logRunTo(std::shared_ptr<LogService> log, QString workflowId, bool triggered, RunObserver also = {},
                     QString runId = {});

// logRunTo, with the run also recorded (RunRecorder) in the log's store under
// the limits the log holds; its lines carry the run's id. start.runId is made
// when empty. A null log neither stores nor records.
RunObserver logAndRecordRun(std::shared_ptr<LogService> log, RunRecordStart start, bool triggered,
                            RunObserver also = {});

}  // namespace vantrell
