#include "app_main.h"

#include "providers.h"
#include "service_container.h"
#include "window_instance.h"

#include "platform/detach.h"
#include "platform/preferences_store.h"
#include "ui/shell/chat_overlay_app.h"
#include "ui/shell/vantrell_app.h"
#include "ui/theme/theme.h"

#include <QApplication>
#include <QLocale>
#include <QPointer>
#include <QTextStream>

namespace vantrell {

WindowOptions mainWindowOptions() {
  return WindowOptions{.size = QSize(1200, 800),
                       .minimumSize = QSize(1200, 800),
                       .centered = true,
                       .title = QStringLiteral("Vantrell"),
                       .frameless = false,
                       .translucent = false};
}

WindowOptions quickChatWindowOptions() {
  return WindowOptions{.size = QSize(400, 650),
                       .minimumSize = QSize(),
                       .centered = true,
                       .title = QStringLiteral("Vantrell"),
                       .frameless = true,
                       .translucent = true};
}

namespace {

bool hiddenAtLaunch(const HostWindow& window) { return window.property("hiddenAtLaunch").toBool(); }

QCoro::Task<void> startQuickChat(HostWindow& window) {
  window.setPreventClose(true);
  window.applyOptions(quickChatWindowOptions());
  // An empty container: this window opens no database, router or
  // preferences store; it reaches the main window over the window channel.
  auto* instance = new WindowInstance(window, WindowMode::quickChat);
  auto* app = new ChatOverlayApp(instance->container());
  window.setContent(app);
  QObject::connect(&window, &HostWindow::closeRequested, &window, &QWidget::hide);
  if (!hiddenAtLaunch(window)) window.showAndFocus();
  co_return;
}

QCoro::Task<void> startMain(HostWindow& window) {
  QPointer<HostWindow> guard(&window);
  window.setPreventClose(true);
  window.applyOptions(mainWindowOptions());
  // PDF text extraction (poppler) needs no start-up of its own.

  auto prefs = co_await PreferencesStore::open();
  if (!guard) co_return;

  auto* instance = new WindowInstance(window, WindowMode::main);
  ServiceContainer& container = instance->container();
  container.preset(settingsPreferencesProvider, prefs);
  container.preset(onboardingPreferencesProvider, prefs);

  window.setContent(new VantrellApp(container, window));
  if (!hiddenAtLaunch(window)) window.showAndFocus();
}

}  // namespace

QCoro::Task<void> startWindowAsync(HostWindow& window) {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) Theme::apply(*app);
  // The interface speaks English (United States) only, whatever the desktop's locale.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  if (window.arguments() == kQuickChatArguments)
    co_await startQuickChat(window);
  else
    co_await startMain(window);
}

void startWindow(HostWindow& window) {
  detach(startWindowAsync(window), &window, [](const QString& error) {
    QTextStream(stderr) << "Vantrell could not start: " << error << Qt::endl;
    QCoreApplication::exit(1);
  });
}

}  // namespace vantrell
