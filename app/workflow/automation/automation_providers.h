#pragma once

#include "core/provider.h"

namespace vantrell {

class AutomationService;

// The automation service of the main window, over dbProvider, with the
// container handle. Built on its first read, which is the first activation
// change: nothing is armed at start-up.
extern const Provider<AutomationService> automationServiceProvider;

}  // namespace vantrell
