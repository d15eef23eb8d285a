#include "onboarding_providers.h"

#include "settings_notifier.h"
#include "setup_download_notifier.h"

#include "platform/preferences_store.h"

#include "settings_providers.h"

#include "core/service_container.h"

namespace vantrell {

const Provider<SetupDownloadNotifier> setupDownloadProvider("setupDownloadProvider", [](Ref& ref) {
  return std::make_shared<SetupDownloadNotifier>(ref.read(settingsProvider), ref.read(onboardingPreferencesProvider));
});

}  // namespace vantrell
