/*
 * Wires the catalog of model kits and the setup's download into the service container.
 * modelKitCatalogProvider loads the catalog asynchronously; setupDownloadProvider builds the
 * notifier and hands it catalogKits() as a callback, which reads the kits through that same
 * provider.
 */
#include "kit_download_providers.h"

#include "settings/settings_notifier.h"
#include "model_kit_catalog.h"
#include "setup_download_notifier.h"

#include "platform/preferences_store.h"

#include "settings/settings_providers.h"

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
  std::shared_ptr<AsyncEntry<ModelKitCatalog>> entry = container->read(modelKitCatalogProvider);
  // Null when no value is there yet: the entry's future is then awaited, and a null from that too
  // leads to ModelKit::all() below.
  std::shared_ptr<ModelKitCatalog> catalog = entry->valueOrNull();
  if (!catalog) {
    QCoro::Task<std::shared_ptr<ModelKitCatalog>> loading = entry->future();
    catalog = co_await std::move(loading);
  }
  QList<ModelKit> kits = catalog ? catalog->kits : ModelKit::all();
  co_return kits;
}

}  // namespace

const AsyncProvider<ModelKitCatalog> modelKitCatalogProvider = makeAsyncProvider<ModelKitCatalog>(
    "modelKitCatalogProvider", [](Ref&) { return loadCatalog(); }, [](ModelKitCatalog&) {});

const Provider<SetupDownloadNotifier> setupDownloadProvider("setupDownloadProvider", [](Ref& ref) {
  ServiceContainer* container = &ref.container();
  // The callback holds a bare pointer, so the container must outlive the notifier's use of it.
  return std::make_shared<SetupDownloadNotifier>(ref.read(settingsProvider), ref.read(onboardingPreferencesProvider),
                                                 [container] { return catalogKits(container); });
});

}  // namespace vantrell
