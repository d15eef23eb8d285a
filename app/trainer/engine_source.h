#pragma once

#include <functional>
#include <memory>

namespace vantrell {

class LocalAIEngine;

// How a trainer tool reaches the text-generation engine when it needs it: the
// engine that is loaded right now, or null while it loads, after a failed load
// or with no model chosen. Asked at each use, so a reloaded engine is seen.
using EngineSource = std::function<std::shared_ptr<LocalAIEngine>()>;

}  // namespace vantrell
