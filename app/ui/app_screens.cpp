/*
 * Builds the table from which the host window creates its content: two window roots and the pages
 * behind the routes. Each entry pairs a key with a factory that receives the service container and
 * the host window, so no widget exists until a factory is called. Only the main window's root uses
 * the host window; the other factories leave that parameter unnamed.
 */
#include "app_screens.h"

#include "chat/chat_screen.h"
#include "dashboard/execution_dashboard_screen.h"
#include "editor/workflow_canvas.h"
#include "knowledge/knowledge_base_screen.h"
#include "onboarding/onboarding_screen.h"
#include "settings/settings_screen.h"
#include "shell/chat_overlay_app.h"
#include "shell/vantrell_app.h"
#include "trainer/trainer_workspace.h"
#include "theme/theme.h"

#include "startup/router.h"

#include <QApplication>

namespace vantrell {

namespace {

// Each window mode's root themes the application first: whichever window
// the host opens first brings the theme.
void applyTheme() {
  // Without a QApplication instance the cast yields null and no theme is applied.
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) Theme::apply(*app);
}

}  // namespace

// Each call returns a fresh registry, shared with the caller.
std::shared_ptr<ScreenRegistry> appScreens() {
  auto screens = std::make_shared<ScreenRegistry>();
  // The theme is applied before the root is constructed, since widgets take fonts and colours from
  // it while they are built. The pages below rely on a root having done this.
  screens->add(ScreenRegistry::kMainWindow, [](ServiceContainer& container, HostWindow& window) -> QWidget* {
    applyTheme();
    return new VantrellApp(container, window);
  });
  screens->add(ScreenRegistry::kQuickChatWindow, [](ServiceContainer& container, HostWindow&) -> QWidget* {
    applyTheme();
    return new ChatOverlayApp(container);
  });
  screens->add(QStringLiteral("/chats"), [](ServiceContainer& container, HostWindow&) -> QWidget* {
    return new ChatScreen(container);
  });
  screens->add(QStringLiteral("/execution"), [](ServiceContainer& container, HostWindow&) -> QWidget* {
    return new ExecutionDashboardScreen(container);
  });
  screens->add(QStringLiteral("/workflows"), [](ServiceContainer& container, HostWindow&) -> QWidget* {
    return new WorkflowCanvas(container);
  });
  screens->add(QStringLiteral("/knowledge"), [](ServiceContainer& container, HostWindow&) -> QWidget* {
    return new KnowledgeBaseScreen(container);
  });
  screens->add(QStringLiteral("/trainer"), [](ServiceContainer& container, HostWindow&) -> QWidget* {
    return new TrainerWorkspace(container);
  });
  // The key comes from Router, so navigation and registration use the same string; a differing
  // spelling would leave the route without its page.
  screens->add(Router::kOnboarding, [](ServiceContainer& container, HostWindow&) -> QWidget* {
    return new OnboardingScreen(container);
  });
  screens->add(Router::kSettings, [](ServiceContainer& container, HostWindow&) -> QWidget* {
    return new SettingsScreen(container);
  });
  return screens;
}

}  // namespace vantrell
