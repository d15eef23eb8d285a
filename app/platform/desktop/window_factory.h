#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace vantrell {

class HostWindow;
class PlatformServices;

// Creates top-level windows, each running its own instance of the library.
// The host sets what happens to every new window (its native services are
// registered and the library is started in it), so a window created later by
// the library gets the same facilities as the main window.
class WindowFactory : public QObject {
  Q_OBJECT
 public:
  using WindowStarter = std::function<void(HostWindow&)>;

  explicit WindowFactory(PlatformServices* platform, QObject* parent = nullptr);
  ~WindowFactory() override;

  void setWindowStarter(WindowStarter starter) { m_starter = std::move(starter); }

  // Creates a window with an arguments text and returns its handle. A window
  // not hidden at launch is shown by the library once it is set up.
  int createWindow(const QString& arguments, bool hiddenAtLaunch = false);
  bool show(int handle);
  HostWindow* window(int handle) const;
  int windowCount() const;

 signals:
  void windowCreated(int handle);

 private:
  PlatformServices* m_platform;
  WindowStarter m_starter;
  QMap<int, QPointer<HostWindow>> m_windows;
  int m_nextHandle = 0;
};

}  // namespace vantrell
