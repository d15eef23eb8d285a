/*
 * Defines the container entries for the preferences store, the two notifiers built on it and the
 * router. Data flows one way: the preset store feeds the onboarding notifier, whose answer decides
 * where the router starts.
 */
#include "providers.h"

#include "router.h"
#include "service_container.h"

#include "platform/preferences_store.h"
#include "settings/onboarding_notifier.h"
#include "settings/settings_notifier.h"

namespace vantrell {

const Provider<PreferencesStore> settingsPreferencesProvider = Provider<PreferencesStore>::presetOnly(
    "settingsPreferencesProvider",
    QStringLiteral("The preferences store for the settings is set at start-up and was not supplied."));

const Provider<PreferencesStore> onboardingPreferencesProvider = Provider<PreferencesStore>::presetOnly(
    "onboardingPreferencesProvider",
    QStringLiteral("The preferences store for the onboarding is set at start-up and was not supplied."));

const Provider<SettingsNotifier> settingsProvider("settingsProvider", [](Ref& ref) {
  return std::make_shared<SettingsNotifier>(ref.watch(settingsPreferencesProvider));
});

const Provider<OnboardingNotifier> onboardingProvider("onboardingProvider", [](Ref& ref) {
  return std::make_shared<OnboardingNotifier>(ref.read(onboardingPreferencesProvider));
});

// isDue() is sampled once, when the router is built. Router has no way to change the flag later,
// so a finished onboarding takes effect only in a new Router.
const Provider<Router> routerProvider("routerProvider", [](Ref& ref) {
  return std::make_shared<Router>(ref.watch(onboardingProvider)->isDue());
});

}  // namespace vantrell
