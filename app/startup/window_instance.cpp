#include "window_instance.h"

#include "service_container.h"

#include "platform/host_window.h"

namespace vantrell {

WindowInstance::WindowInstance(HostWindow& window, WindowMode mode)
    : QObject(&window), m_window(&window), m_mode(mode), m_container(std::make_unique<ServiceContainer>()) {
  setObjectName(QStringLiteral("windowInstance"));
}

WindowInstance::~WindowInstance() = default;

WindowInstance* WindowInstance::of(const HostWindow& window) {
  return window.findChild<WindowInstance*>(QStringLiteral("windowInstance"), Qt::FindDirectChildrenOnly);
}

}  // namespace vantrell
