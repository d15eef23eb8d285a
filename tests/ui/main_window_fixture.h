#pragma once

#include "await_task.h"
#include "test_env.h"
#include "wait_until.h"

#include "core/service_container.h"
#include "platform/desktop/host_window.h"
#include "platform/desktop/platform_services.h"
#include "platform/desktop/window_factory.h"
#include "platform/preferences_store.h"
#include "settings/onboarding_notifier.h"
#include "settings/settings_providers.h"
#include "startup/app_main.h"
#include "startup/router.h"
#include "startup/window_instance.h"
#include "ui/app_screens.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/vantrell_app.h"

#include <QApplication>
#include <QFile>

#include <memory>
#include <stdexcept>

namespace vantrell::test {

// A main window started the way the host starts it, against a preferences
// file of its own (the onboarding flag optionally already cleared). A later
// start of the program keeps the file an earlier fixture left
// (keepPreferences, with removePreferencesOnExit cleared on the earlier one).
class MainWindowFixture {
 public:
  explicit MainWindowFixture(bool onboardingDone, bool keepPreferences = false) {
    if (!keepPreferences) QFile::remove(PreferencesStore::defaultPath());
    if (onboardingDone) {
      PreferencesStore prefs(PreferencesStore::defaultPath());
      prefs.setBool(OnboardingNotifier::kKey, false);
      prefs.flush();
    }
    platform = std::make_unique<PlatformServices>();
    platform->windows().setWindowStarter([this](HostWindow& w) {
      platform->registerWith(w);
      startWindow(w, appScreens());
    });
    mainHandle = platform->windows().createWindow(QString());
    QCoreApplication::processEvents();
    if (!waitUntil([this] { return WindowInstance::of(*window()) != nullptr; }))
      throw std::runtime_error("the main window never started");
  }

  ~MainWindowFixture() {
    platform.reset();
    if (removePreferencesOnExit) QFile::remove(PreferencesStore::defaultPath());
  }

  HostWindow* window() const { return platform->windows().window(mainHandle); }
  ServiceContainer& container() const { return WindowInstance::of(*window())->container(); }
  VantrellApp* app() const { return static_cast<VantrellApp*>(window()->content()); }
  AppShell* shell() const { return app()->shell(); }
  Router& router() const { return *app()->router(); }

  std::unique_ptr<PlatformServices> platform;
  int mainHandle = -1;
  bool removePreferencesOnExit = true;
};

}  // namespace vantrell::test
