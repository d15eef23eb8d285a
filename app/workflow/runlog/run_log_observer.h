#pragma once

#include "workflow/engine/execution_engine.h"

#include <QString>

#include <memory>

namespace vantrell {

class LogService;

// The run log's side of a run, the same for every runner (the editor, the
// automation, the command line): every line of the run becomes a row, its
// errors under "SYSTEM"; a triggered run also stores each failing node's
// error, since nobody watches its canvas. `also` hears every event after the
// log has it. A null log stores nothing and only passes the events on.
RunObserver logRunTo(std::shared_ptr<LogService> log, QString workflowId, bool triggered, RunObserver also = {});

}  // namespace vantrell
