#pragma once

#include "core/provider.h"

namespace vantrell {

class Router;

// The main window's navigation; rebuilt whenever the onboarding flag changes.
extern const Provider<Router> routerProvider;

}  // namespace vantrell
