#pragma once

#include "core/provider.h"

namespace vantrell {

class LogService;

// The run log, over dbProvider.
extern const Provider<LogService> logServiceProvider;

}  // namespace vantrell
