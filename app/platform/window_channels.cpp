/*
 * Finds a container's window by casting its QObject parent, null if that fails.
 */
#include "window_channels.h"

#include "core/service_container.h"

namespace vantrell {

WindowChannels* WindowChannels::of(const ServiceContainer& container) {
  return qobject_cast<WindowChannels*>(container.parent());
}

}  // namespace vantrell
