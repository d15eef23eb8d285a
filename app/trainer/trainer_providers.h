#pragma once

#include "startup/provider.h"

namespace vantrell {

class PlaygroundNotifier;

// The agent playground; lives as long as the main window. It asks for the
// engine at each send, so an engine reload never resets the conversation.
extern const Provider<PlaygroundNotifier> playgroundProvider;

}  // namespace vantrell
