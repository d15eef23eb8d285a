#include "platform/desktop/host_window.h"
#include "platform/desktop/platform_services.h"
#include "platform/desktop/window_factory.h"
#include "startup/app_main.h"
#include "ui/app_screens.h"

#include <QApplication>

// The host: starts Qt, registers the platform services for every window the
// program opens, and opens the main window. Everything else is the library's.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("Vantrell"));
  QCoreApplication::setApplicationName(QStringLiteral("Vantrell"));
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Vantrell"));
  // Closing the main window hides it into the tray; the program ends only
  // through the orderly exit.
  QApplication::setQuitOnLastWindowClosed(false);

  vantrell::PlatformServices platform;
  const std::shared_ptr<vantrell::ScreenRegistry> screens = vantrell::appScreens();
  platform.interceptQuitRequests();
  platform.windows().setWindowStarter([&platform, &screens](vantrell::HostWindow& window) {
    platform.registerWith(window);
    vantrell::startWindow(window, screens);
  });
  platform.windows().createWindow(QString());
  return app.exec();
}
