#pragma once

#include "server_connection.h"

#include "core/service_container.h"

namespace vantrell {

class LocalAIEngine;
class Embedder;
class CryptoUtils;
struct EngineChoice;

// The connection an engine choice names, its API key decrypted.
ServerConnection serverConnectionFor(const EngineChoice& choice, const CryptoUtils& crypto);

// The loaded text-generation engine, or why it is not loaded: the local
// engine over the chosen model file, or the inference server's engine when
// the settings choose a server. Watches the
// whole settings record: any change disposes the engine, and the next read
// loads the configured model again. Readers either await future() (they wait
// out a load) or take valueOrNull() (only an engine that is already loaded).
extern const AsyncProvider<LocalAIEngine> aiEngineProvider;

// The loaded embedder, or why it is not loaded, local or on a server;
// rebuilt like aiEngineProvider.
extern const AsyncProvider<Embedder> embedderProvider;

}  // namespace vantrell
