#pragma once

#include "core/provider.h"

namespace vantrell {

class RunBrowser;
class WorkflowHistory;
class WorkflowNotifier;

// The workflow editor's state: one notifier per window, created on first read.
// WorkflowCommands::fromContainer drives it and re-arms the automation when
// an activation changes.
extern const Provider<WorkflowNotifier> workflowProvider;

// Undo and redo over the window's editor; the screens edit through it.
extern const Provider<WorkflowHistory> workflowHistoryProvider;

// The recorded runs the editor shows, over dbProvider; the dashboard's links
// to a run go through it too.
extern const Provider<RunBrowser> runBrowserProvider;

}  // namespace vantrell
