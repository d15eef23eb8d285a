#pragma once

#include "settings/prompt_format.h"

#include <functional>
#include <memory>

namespace vantrell {

class LocalAIEngine;

// How a trainer tool reaches the text-generation engine when it needs it: the
// engine that is loaded right now, or null while it loads, after a failed load
// or with no model chosen. Asked at each use, so a reloaded engine is seen.
using EngineSource = std::function<std::shared_ptr<LocalAIEngine>()>;

// The prompt format a trainer tool writes in, asked at each use: chatML, or
// the model's own template when the settings choose it. None: chatML.
using FormatSource = std::function<PromptFormat()>;

inline PromptFormat formatFrom(const FormatSource& source) { return source ? source() : PromptFormat::chatML; }

}  // namespace vantrell
