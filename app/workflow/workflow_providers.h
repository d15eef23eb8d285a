#pragma once

#include "startup/provider.h"

namespace vantrell {

class WorkflowNotifier;

// The workflow editor's state: one notifier per window, created on first read.
// Its activation listener (the automation service's re-arm) is installed by
// whoever wires that service; until then activation changes re-arm nothing.
extern const Provider<WorkflowNotifier> workflowProvider;

}  // namespace vantrell
