#pragma once

#include <QObject>

namespace vantrell {

class HostWindow;
class TerminationSignals;
class WindowChannelHub;
class WindowFactory;

// The native facilities the host registers in every window: the second-window
// facility, and the delivery of quit requests from the desktop (session end,
// termination signals, a quit from the window manager) to the library.
class PlatformServices : public QObject {
  Q_OBJECT
 public:
  explicit PlatformServices(QObject* parent = nullptr);
  ~PlatformServices() override;

  WindowFactory& windows() { return *m_windows; }
  // The named channels between this process's windows.
  WindowChannelHub& channels() { return *m_channels; }

  // Makes the services available to a window's library instance. A failing
  // registration is reported on the console and start-up goes on.
  void registerWith(HostWindow& window);

  // Routes SIGTERM/SIGINT/SIGHUP and application quit events to quitRequested()
  // instead of ending the process, so pending writes are finished first.
  void interceptQuitRequests();

 signals:
  void quitRequested();
  // Another start of the program asked for the main window to come forward.
  void activationRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  WindowFactory* m_windows;
  WindowChannelHub* m_channels;
  TerminationSignals* m_signals = nullptr;
};

}  // namespace vantrell
