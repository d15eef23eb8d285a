#pragma once

#include "core/service_container.h"

namespace vantrell {

class LocalAIEngine;
class Embedder;

// The loaded text-generation engine, or why it is not loaded. Watches the
// whole settings record: any change disposes the engine, and the next read
// loads the configured model again. Readers either await future() (they wait
// out a load) or take valueOrNull() (only an engine that is already loaded).
extern const AsyncProvider<LocalAIEngine> aiEngineProvider;

// The loaded embedder, or why it is not loaded; rebuilt like aiEngineProvider.
extern const AsyncProvider<Embedder> embedderProvider;

}  // namespace vantrell
