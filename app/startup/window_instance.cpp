/*
 * Attaches a service container and named channel ends to one window, as a child object of that
 * window which of() can find again.
 */
#include "window_instance.h"

#include "core/service_container.h"

#include "platform/desktop/host_window.h"
#include "platform/desktop/platform_services.h"
#include "platform/window_channel.h"
#include "platform/window_channel_hub.h"

namespace vantrell {

WindowInstance::WindowInstance(HostWindow& window, WindowMode mode)
    : WindowChannels(&window), m_window(&window), m_mode(mode), m_container(std::make_unique<ServiceContainer>(this)) {
  // of() searches for this exact name; changed here alone, it would find nothing.
  setObjectName(QStringLiteral("windowInstance"));
}

WindowInstance::~WindowInstance() = default;

WindowInstance* WindowInstance::of(const HostWindow& window) {
  return window.findChild<WindowInstance*>(QStringLiteral("windowInstance"), Qt::FindDirectChildrenOnly);
}

WindowChannel* WindowInstance::channel(const QString& name) {
  // The QPointer turns null when an end is destroyed, so the next call opens a new one.
  if (WindowChannel* open = m_channels.value(name)) return open;
  PlatformServices* platform = m_window->platform();
  if (!platform) return nullptr;
  WindowChannel* end = platform->channels().open(name, this);
  m_channels.insert(name, end);
  return end;
}

}  // namespace vantrell
