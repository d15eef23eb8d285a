/*
 * Maps names to functions that make widgets, so that a caller needs just a name, the container and
 * the window.
 */
#include "screen_registry.h"

#include "core/service_container.h"

namespace vantrell {

void ScreenRegistry::add(const QString& name, Builder builder) { m_builders.insert(name, std::move(builder)); }

QWidget* ScreenRegistry::build(const QString& name, ServiceContainer& container, HostWindow& window) const {
  const auto it = m_builders.constFind(name);
  // An unknown name is an ordinary result, not an error, so callers must check for null.
  if (it == m_builders.constEnd()) return nullptr;
  return (*it)(container, window);
}

const Provider<ScreenRegistry> screenRegistryProvider = Provider<ScreenRegistry>::presetOnly(
    "screenRegistryProvider", QStringLiteral("The screens are registered at start-up and were not supplied."));

}  // namespace vantrell
