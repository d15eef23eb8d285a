#include "app_screens.h"

#include "shell/chat_overlay_app.h"
#include "shell/placeholder_screen.h"
#include "shell/vantrell_app.h"
#include "theme/theme.h"

#include "startup/router.h"

#include <QApplication>

namespace vantrell {

std::shared_ptr<ScreenRegistry> appScreens() {
  auto screens = std::make_shared<ScreenRegistry>();
  screens->add(ScreenRegistry::kMainWindow, [](ServiceContainer& container, HostWindow& window) -> QWidget* {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) Theme::apply(*app);
    return new VantrellApp(container, window);
  });
  screens->add(ScreenRegistry::kQuickChatWindow, [](ServiceContainer& container, HostWindow&) -> QWidget* {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) Theme::apply(*app);
    return new ChatOverlayApp(container);
  });
  // Pages not built yet stand in with their name and title; each screen
  // replaces its line here.
  for (const Route& route : Router::routes()) {
    if (route.branch < 0) continue;
    screens->add(route.path, [route](ServiceContainer&, HostWindow&) -> QWidget* {
      return new PlaceholderScreen(route.screen, route.title);
    });
  }
  return screens;
}

}  // namespace vantrell
