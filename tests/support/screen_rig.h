#pragma once

// What the screen tests share: the look set up as the application sets it,
// preferences and stores of their own, a screen shown in a window, its
// widgets found by object name, and pictures of it in the screenshots folder
// (VANTRELL_SCREENSHOT_DIR, set by each screen test's target).

#include "scripted_file_dialogs.h"
#include "test_env.h"
#include "test_files.h"
#include "wait_until.h"

#include "core/service_container.h"
#include "knowledge/vector_store.h"
#include "platform/file_dialogs.h"
#include "platform/preferences_store.h"
#include "settings/onboarding_notifier.h"
#include "settings/settings_providers.h"
#include "storage/app_database.h"
#include "storage/storage_providers.h"
#include "ui/theme/theme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSize>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

#ifndef VANTRELL_SCREENSHOT_DIR
#error "a screen test's target sets VANTRELL_SCREENSHOT_DIR"
#endif

namespace vantrell::test {

enum class ScreenLook {
  fonts,        // the application's fonts only
  application,  // its fonts, palette and style, as the host sets them
};

// Before any widget exists: the look, and the screenshots folder.
inline void prepareScreens(ScreenLook look) {
  if (look == ScreenLook::application)
    Theme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
  else
    Theme::ensureFonts();
  QDir().mkpath(QStringLiteral(VANTRELL_SCREENSHOT_DIR));
}

// Preferences in a folder of their own (a new one unless dir is given),
// optionally with the onboarding already behind them.
inline std::shared_ptr<PreferencesStore> freshPreferences(bool onboardingDone = true, QString dir = QString()) {
  if (dir.isEmpty()) dir = freshDir();
  auto prefs = std::make_shared<PreferencesStore>(dir + QStringLiteral("/preferences.ini"));
  if (onboardingDone) prefs->setBool(OnboardingNotifier::kKey, false);
  return prefs;
}

// The settings and the onboarding of container read prefs.
inline void presetPreferences(ServiceContainer& container, const std::shared_ptr<PreferencesStore>& prefs) {
  container.preset(settingsPreferencesProvider, prefs);
  container.preset(onboardingPreferencesProvider, prefs);
}

// An application store at path (usually in the test's own folder), the one
// container reads.
inline std::shared_ptr<AppDatabase> presetStore(ServiceContainer& container, const QString& path) {
  auto db = std::make_shared<AppDatabase>(path);
  container.preset(dbProvider, db);
  return db;
}

// No knowledge base and no application store left by an earlier test.
inline void removeKnowledgeBase() { QDir(VectorStore::defaultPath()).removeRecursively(); }
inline void removeAppStore(bool withJournal = false) {
  QFile::remove(AppDatabase::defaultPath());
  if (withJournal)
    for (const char* suffix : {"-wal", "-shm"}) QFile::remove(AppDatabase::defaultPath() + QLatin1String(suffix));
}

// Shows screen over the whole of window, sized so; a failure when the window
// never shows.
inline void showScreen(QWidget& window, QWidget* screen, QSize size) {
  window.resize(size);
  screen->setGeometry(window.rect());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kHangGuardMs));
}

// The widget of type T named name under root; a failure when there is none.
template <typename T>
T* findNamed(const QObject* root, const QString& name) {
  T* w = root->findChild<T*>(name);
  EXPECT_NE(w, nullptr) << name.toStdString();
  return w;
}

// Saves a picture of w as file in the screenshots folder, after settleMs of
// the event loop (for what still moves); false when it could not be saved.
inline bool saveShot(QWidget& w, const QString& file, int settleMs = 0) {
  if (settleMs > 0) QTest::qWait(settleMs);
  return w.grab().save(QStringLiteral(VANTRELL_SCREENSHOT_DIR "/") + file);
}

// The usual screen test: a container whose preferences (onboarding done) are
// the test's own, scripted file dialogs, and the window a screen is shown in.
class ScreenTest : public ::testing::Test {
 protected:
  // Call first in SetUp: the look, the preferences, optionally the dialogs.
  void prepare(ScreenLook look, bool withDialogs = true) {
    prepareScreens(look);
    prefs = freshPreferences();
    presetPreferences(container, prefs);
    if (withDialogs) container.preset<FileDialogs>(fileDialogsProvider, dialogs);
  }
  void showScreen(QWidget* screen, QSize size) { test::showScreen(window, screen, size); }
  template <typename T>
  T* find(const char* name) {
    return findNamed<T>(&window, QString::fromLatin1(name));
  }
  // A picture of the window, after what still moves has settled.
  bool grab(const char* file, int settleMs = 50) { return saveShot(window, QString::fromLatin1(file), settleMs); }

  ServiceContainer container;
  std::shared_ptr<PreferencesStore> prefs;
  std::shared_ptr<ScriptedFileDialogs> dialogs = std::make_shared<ScriptedFileDialogs>();
  QWidget window;
};

}  // namespace vantrell::test
