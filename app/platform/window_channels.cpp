#include "window_channels.h"

#include "core/service_container.h"

namespace vantrell {

const Provider<WindowChannels> windowChannelsProvider = Provider<WindowChannels>::presetOnly(
    "windowChannelsProvider", QStringLiteral("The quick chat needs a window of its own."));

}  // namespace vantrell
