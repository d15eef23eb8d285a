#pragma once

#include "core/provider.h"

#include <QString>

namespace vantrell {

class WindowChannel;

// The window channel ends of the window a service container belongs to.
// Start-up presets it for every window it opens; a container without a
// window (a test, the command line) has none, and reading it fails.
class WindowChannels {
 public:
  virtual ~WindowChannels() = default;
  // This window's end of a named channel, opened on first use and kept for
  // the window's life; null when the window has no platform.
  virtual WindowChannel* channel(const QString& name) = 0;
};

extern const Provider<WindowChannels> windowChannelsProvider;

}  // namespace vantrell
