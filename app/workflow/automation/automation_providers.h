#pragma once

#include "core/provider.h"

namespace vantrell {

class AutomationService;

// The automation service of the main window, over dbProvider, with the
// container handle. The main window reads it and runs the first arming pass
// once it is shown.
extern const Provider<AutomationService> automationServiceProvider;

}  // namespace vantrell
