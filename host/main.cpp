#include "platform/desktop/host_window.h"
#include "platform/desktop/platform_services.h"
#include "platform/desktop/single_instance.h"
#include "platform/desktop/window_factory.h"
#include "startup/app_main.h"
#include "ui/app_screens.h"

#include <QApplication>
#include <QIcon>
#include <QTextStream>

// The host: starts Qt, registers the platform services for every window the
// program opens, and opens the main window. Everything else is the library's.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("Vantrell"));
  QCoreApplication::setApplicationName(QStringLiteral("Vantrell"));
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Vantrell"));
  // Ties the windows to the installed desktop entry (Wayland app id, the
  // task switcher's icon and name).
  QGuiApplication::setDesktopFileName(QStringLiteral(VANTRELL_APP_ID));
  // Rendered only when a window manager asks for it.
  QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/" VANTRELL_APP_ID ".svg")));

  // A second start hands over to the running program and ends: two
  // programs on one store would arm every automation twice.
  vantrell::SingleInstance instance(vantrell::SingleInstance::defaultServerPath());
  switch (instance.claim()) {
    case vantrell::SingleInstance::Claim::secondary:
      return 0;
    case vantrell::SingleInstance::Claim::unanswered:
      QTextStream(stderr) << "Vantrell is already running but does not answer; end it before starting again."
                          << Qt::endl;
      return 1;
    case vantrell::SingleInstance::Claim::primary:
      if (!instance.isListening())
        QTextStream(stderr) << "A second start will not find this one: " << instance.listenError() << Qt::endl;
      break;
  }

  // Closing the main window hides it into the tray; the program ends only
  // through the orderly exit.
  QApplication::setQuitOnLastWindowClosed(false);

  vantrell::PlatformServices platform;
  QObject::connect(&instance, &vantrell::SingleInstance::activationRequested, &platform,
                   &vantrell::PlatformServices::activationRequested);
  const std::shared_ptr<vantrell::ScreenRegistry> screens = vantrell::appScreens();
  platform.interceptQuitRequests();
  platform.windows().setWindowStarter([&platform, &screens](vantrell::HostWindow& window) {
    platform.registerWith(window);
    vantrell::startWindow(window, screens);
  });
  platform.windows().createWindow(QString());
  return app.exec();
}
