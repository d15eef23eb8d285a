/*
 * Builds the quick-chat conversation on its window's channel end. The container must belong to a
 * window: without window channels, creation throws an AppError and yields no notifier.
 */
#include "quick_chat_providers.h"

#include "quick_chat_channel.h"
#include "quick_chat_notifier.h"

#include "core/service_container.h"
#include "platform/window_channels.h"

namespace vantrell {

const Provider<QuickChatNotifier> quickChatProvider("quickChatProvider", [](Ref& ref) {
  WindowChannels* channels = WindowChannels::of(ref.container());
  if (!channels) throw AppError(QStringLiteral("The quick chat needs a window of its own."));
  return std::make_shared<QuickChatNotifier>(channels->channel(quick_chat_channel::name));
});

}  // namespace vantrell
