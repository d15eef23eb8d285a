#pragma once

#include "core/provider.h"

namespace vantrell {

class PreferencesStore;
class SettingsNotifier;
class OnboardingNotifier;

// The preferences store, as the settings read it. Preset by start-up; reading
// it in a container without the preset fails.
extern const Provider<PreferencesStore> settingsPreferencesProvider;
// The same store, as the onboarding flag reads it; preset the same way.
extern const Provider<PreferencesStore> onboardingPreferencesProvider;

extern const Provider<SettingsNotifier> settingsProvider;
extern const Provider<OnboardingNotifier> onboardingProvider;

}  // namespace vantrell
