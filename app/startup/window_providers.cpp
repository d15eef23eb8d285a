/*
 * Creates the quick chat's notifier on the channel end that its window instance opens, and throws
 * an AppError when there is no such instance.
 */
#include "window_providers.h"

#include "service_container.h"
#include "window_instance.h"

#include "ai/quick_chat_channel.h"
#include "ai/quick_chat_notifier.h"

namespace vantrell {

const Provider<QuickChatNotifier> quickChatProvider("quickChatProvider", [](Ref& ref) {
  WindowInstance* instance = WindowInstance::of(ref.container());
  if (!instance) throw AppError(QStringLiteral("The quick chat needs a window of its own."));
  return std::make_shared<QuickChatNotifier>(instance->channel(quick_chat_channel::name));
});

}  // namespace vantrell
