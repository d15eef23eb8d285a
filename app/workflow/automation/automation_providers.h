#pragma once

#include "core/provider.h"

namespace vantrell {

class AutomationService;
class TriggerBoard;

// The automation service of the main window, over dbProvider, with the
// container handle. The main window reads it and runs the first arming pass
// once it is shown.
extern const Provider<AutomationService> automationServiceProvider;

// What the triggers panel shows, over that service and the store: one per
// window, whoever holds the runner lock.
extern const Provider<TriggerBoard> triggerBoardProvider;

}  // namespace vantrell
