#pragma once

#include "core/service_container.h"
#include "core/value_notifier.h"

#include <optional>

namespace vantrell {

class ChatController;

// The session shown on the chat screen; none at every start.
extern const Provider<ValueNotifier<std::optional<qint64>>> currentSessionIdProvider;

// The one chat controller of a window.
extern const Provider<ChatController> chatControllerProvider;

}  // namespace vantrell
