#pragma once

#include <QObject>

#include <memory>

namespace vantrell {

class HostWindow;
class ServiceContainer;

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

  WindowMode mode() const { return m_mode; }
  ServiceContainer& container() { return *m_container; }
  HostWindow& window() const { return *m_window; }

 private:
  HostWindow* m_window;
  WindowMode m_mode;
  std::unique_ptr<ServiceContainer> m_container;
};

}  // namespace vantrell
