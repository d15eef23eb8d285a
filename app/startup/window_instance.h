#pragma once

#include "platform/window_channels.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <memory>

namespace vantrell {

class HostWindow;
class ServiceContainer;

enum class WindowMode { main, quickChat };

// One running instance of the library in one window: its mode and its
// service container, which finds the window's channel ends through it. Lives as long as the window (it is the window's child);
// the container ends with it, running every release action.
class WindowInstance : public WindowChannels {
  Q_OBJECT
 public:
  WindowInstance(HostWindow& window, WindowMode mode);
  ~WindowInstance() override;

  static WindowInstance* of(const HostWindow& window);

  WindowMode mode() const { return m_mode; }
  ServiceContainer& container() { return *m_container; }
  HostWindow& window() const { return *m_window; }

  WindowChannel* channel(const QString& name) override;

 private:
  HostWindow* m_window;
  WindowMode m_mode;
  std::unique_ptr<ServiceContainer> m_container;
  QHash<QString, QPointer<WindowChannel>> m_channels;
};

}  // namespace vantrell
