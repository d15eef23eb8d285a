/*
 * Ties the Router to the onboarding state: watching the notifier, not reading it once, is what
 * triggers the rebuild.
 */
#include "router_providers.h"

#include "router.h"

#include "core/service_container.h"
#include "settings/onboarding_notifier.h"
#include "settings/settings_providers.h"

namespace vantrell {

const Provider<Router> routerProvider("routerProvider", [](Ref& ref) {
  return std::make_shared<Router>(ref.watch(onboardingProvider)->isDue());
});

}  // namespace vantrell
