#include "quick_chat_providers.h"

#include "quick_chat_channel.h"
#include "quick_chat_notifier.h"

#include "core/service_container.h"
#include "platform/window_channels.h"

namespace vantrell {

const Provider<QuickChatNotifier> quickChatProvider("quickChatProvider", [](Ref& ref) {
  return std::make_shared<QuickChatNotifier>(ref.read(windowChannelsProvider)->channel(quick_chat_channel::name));
});

}  // namespace vantrell
