/*
 * Puts the model-kit catalog and the setup download into the service container. The catalog comes
 * from an async provider, and the download notifier is given a function that awaits that provider
 * when called, not a ready list, so the notifier can be built before the catalog has loaded.
 */
#include "onboarding_providers.h"

#include "settings_notifier.h"
#include "model_kit_catalog.h"
#include "setup_download_notifier.h"

#include "platform/preferences_store.h"

#include "settings_providers.h"

#include "core/service_container.h"

namespace vantrell {
namespace {

QCoro::Task<std::shared_ptr<ModelKitCatalog>> loadCatalog() {
  QCoro::Task<ModelKitCatalog> reading = ModelKitCatalog::load();
  co_return std::make_shared<ModelKitCatalog>(co_await std::move(reading));
}

// The download takes its kits from the same catalog as the cards, so that
// the card clicked is the kit downloaded.
QCoro::Task<QList<ModelKit>> catalogKits(ServiceContainer* container) {
  auto loading = container->read(modelKitCatalogProvider)->future();
  std::shared_ptr<ModelKitCatalog> catalog = co_await std::move(loading);
  co_return catalog->kits;
}

}  // namespace

const AsyncProvider<ModelKitCatalog> modelKitCatalogProvider = makeAsyncProvider<ModelKitCatalog>(
    "modelKitCatalogProvider", [](Ref&) { return loadCatalog(); }, [](ModelKitCatalog&) {});

const Provider<SetupDownloadNotifier> setupDownloadProvider("setupDownloadProvider", [](Ref& ref) {
  // The function handed to the notifier keeps this raw pointer, so the container must outlive
  // every call of it.
  ServiceContainer* container = &ref.container();
  return std::make_shared<SetupDownloadNotifier>(ref.read(settingsProvider), ref.read(onboardingPreferencesProvider),
                                                 [container] { return catalogKits(container); });
});

}  // namespace vantrell
