/*
 * Defines two entries the chat shares: the current session id, which starts without a value, and
 * the controller, built on the container.
 */
#include "chat_providers.h"

#include "chat_controller.h"

namespace vantrell {

const Provider<ValueNotifier<std::optional<qint64>>> currentSessionIdProvider(
    "currentSessionIdProvider", [](Ref&) { return std::make_shared<ValueNotifier<std::optional<qint64>>>(); });

const Provider<ChatController> chatControllerProvider(
    "chatControllerProvider", [](Ref& ref) { return std::make_shared<ChatController>(ref.container()); });

}  // namespace vantrell
