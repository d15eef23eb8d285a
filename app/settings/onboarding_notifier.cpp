/*
 * Loads the first-run flag from the preferences and clears it when setup ends.
 */
#include "onboarding_notifier.h"

#include "platform/preferences_store.h"

namespace vantrell {

// The base is initialised first, so it reads through store before the member takes the pointer
// over.
OnboardingNotifier::OnboardingNotifier(std::shared_ptr<PreferencesStore> store)
    : StateNotifier<bool>(store->getBool(kKey).value_or(true)), m_store(std::move(store)) {}

QCoro::Task<void> OnboardingNotifier::completeOnboarding() {
  m_store->setBool(kKey, false);
  m_store->flush();
  setState(false);
  co_return;
}

}  // namespace vantrell
