/*
 * Defines how a container obtains the settings and onboarding notifiers and the store behind them.
 * The two store entries have no factory: start-up presets both with the same store before it
 * builds the main window's screens, and the notifier factories fetch it from there.
 */
#include "settings_providers.h"

#include "onboarding_notifier.h"
#include "settings_notifier.h"

#include "core/service_container.h"
#include "platform/preferences_store.h"

namespace vantrell {

const Provider<PreferencesStore> settingsPreferencesProvider = Provider<PreferencesStore>::presetOnly(
    "settingsPreferencesProvider",
    QStringLiteral("The preferences store for the settings is set at start-up and was not supplied."));

const Provider<PreferencesStore> onboardingPreferencesProvider = Provider<PreferencesStore>::presetOnly(
    "onboardingPreferencesProvider",
    QStringLiteral("The preferences store for the onboarding is set at start-up and was not supplied."));

const Provider<SettingsNotifier> settingsProvider("settingsProvider", [](Ref& ref) {
  // The notifier's constructor reads the store, so the preset must be in place before this runs.
  return std::make_shared<SettingsNotifier>(ref.watch(settingsPreferencesProvider));
});

const Provider<OnboardingNotifier> onboardingProvider("onboardingProvider", [](Ref& ref) {
  return std::make_shared<OnboardingNotifier>(ref.read(onboardingPreferencesProvider));
});

}  // namespace vantrell
