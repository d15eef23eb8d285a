#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

#include <memory>

namespace vantrell {

class HostWindow;
class ServiceContainer;
class WindowChannel;

enum class WindowMode { main, quickChat };

// One running instance of the library in one window: its mode and its
// service container. Lives as long as the window (it is the window's child);
// the container ends with it, running every release action.
class WindowInstance : public QObject {
  Q_OBJECT
 public:
  WindowInstance(HostWindow& window, WindowMode mode);
  ~WindowInstance() override;

  static WindowInstance* of(const HostWindow& window);
  // The instance whose container this is (entries that reach their window use it).
  static WindowInstance* of(const ServiceContainer& container);

  WindowMode mode() const { return m_mode; }
  ServiceContainer& container() { return *m_container; }
  HostWindow& window() const { return *m_window; }

  // This window's end of a named window channel, opened on first use and
  // kept for the window's life; null when the window has no platform.
  WindowChannel* channel(const QString& name);

 private:
  HostWindow* m_window;
  WindowMode m_mode;
  std::unique_ptr<ServiceContainer> m_container;
  QHash<QString, QPointer<WindowChannel>> m_channels;
};

}  // namespace vantrell
