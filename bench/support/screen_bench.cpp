/*
 * Sets up a screen benchmark's application, preferences and store in the scratch folder, and times
 * paints by driving the event loop by hand.
 */
#include "screen_bench.h"

#include "settings/onboarding_notifier.h"
#include "settings/settings_providers.h"
#include "storage/storage_providers.h"
#include "ui/theme/theme.h"

namespace vantrell::bench {

ScreenBench::PlatformChoice::PlatformChoice() {
  // A variable that is set but empty counts as unset.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

ScreenBench::ScreenBench(int& argc, char** argv, Onboarding onboarding)
    : app(argc, argv),
      dir(scratchDir()),
      prefs(std::make_shared<PreferencesStore>(dir + QStringLiteral("/preferences.ini"))) {
  Theme::apply(app);
  if (onboarding == Onboarding::behind) prefs->setBool(OnboardingNotifier::kKey, false);
  container.preset(settingsPreferencesProvider, prefs);
  container.preset(onboardingPreferencesProvider, prefs);
}

std::shared_ptr<AppDatabase> ScreenBench::presetStore() {
  auto db = std::make_shared<AppDatabase>(dir + QStringLiteral("/store.sqlite"));
  container.preset(dbProvider, db);
  return db;
}

// Read before ahead of the change that causes the paint, or the loop waits for a further one. It
// polls without sleeping; after a timeout the result is at least boundMs, and counter.paints still
// equals before.
double untilPainted(const PaintCounter& counter, int before, const QElapsedTimer& t, int boundMs) {
  while (counter.paints == before && t.elapsed() < boundMs) QCoreApplication::processEvents();
  return msSince(t);
}

}  // namespace vantrell::bench
