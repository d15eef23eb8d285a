/*
 * Creates parentless windows, tracks them by handle and deletes the surviving ones at the end.
 * Handles count up from 0 and are not reused. A new window is stored first, then passed to the
 * starter, then announced.
 */
#include "window_factory.h"

#include "host_window.h"

namespace vantrell {

WindowFactory::WindowFactory(PlatformServices* platform, QObject* parent) : QObject(parent), m_platform(platform) {}

WindowFactory::~WindowFactory() {
  for (const auto& w : std::as_const(m_windows))
    if (w) delete w.data();
}

int WindowFactory::createWindow(const QString& arguments, bool hiddenAtLaunch) {
  const int handle = m_nextHandle++;
  auto* window = new HostWindow(arguments, m_platform);
  window->setProperty("hiddenAtLaunch", hiddenAtLaunch);
  m_windows.insert(handle, window);
  if (m_starter) m_starter(*window);
  emit windowCreated(handle);
  return handle;
}

bool WindowFactory::show(int handle) {
  HostWindow* w = window(handle);
  if (!w) return false;
  w->showAndFocus();
  return true;
}

// Null for an unknown handle and for a window already deleted, whose QPointer has cleared itself.
HostWindow* WindowFactory::window(int handle) const { return m_windows.value(handle); }

int WindowFactory::windowCount() const {
  int n = 0;
  for (const auto& w : m_windows)
    if (w) ++n;
  return n;
}

}  // namespace vantrell
