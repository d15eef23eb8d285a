#pragma once

#include "bench_support.h"

#include "core/service_container.h"
#include "platform/preferences_store.h"
#include "storage/app_database.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QString>

#include <memory>

// What the screen benchmarks share: an application offscreen (unless
// QT_QPA_PLATFORM names another platform) in the app's own look, and a
// container whose preferences and store live in the benchmark's scratch
// folder.
namespace vantrell::bench {

enum class Onboarding {
  ahead,   // a first run: the preferences as a new installation has them
  behind,  // the onboarding already done
};

class ScreenBench {
 public:
  ScreenBench(int& argc, char** argv, Onboarding onboarding = Onboarding::ahead);

  // An application store in the scratch folder, the one the container reads.
  std::shared_ptr<AppDatabase> presetStore();

 private:
  // Set before the application starts: it picks its platform when made.
  struct PlatformChoice {
    PlatformChoice();
  } platform_;

 public:
  QApplication app;
  const QString dir;
  ServiceContainer container;
  // The preferences the settings and the onboarding read.
  std::shared_ptr<PreferencesStore> prefs;
};

// Runs the event loop until the widget counted by counter has painted once
// more than before (the paint happens inside this loop), or boundMs have
// passed on t; the milliseconds on t then.
double untilPainted(const PaintCounter& counter, int before, const QElapsedTimer& t, int boundMs);

}  // namespace vantrell::bench
