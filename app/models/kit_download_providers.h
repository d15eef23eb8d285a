#pragma once

#include "core/service_container.h"

namespace vantrell {

class SetupDownloadNotifier;
struct ModelKitCatalog;

// The kits the setup offers, read once from the catalog file (or built in).
extern const AsyncProvider<ModelKitCatalog> modelKitCatalogProvider;

// The model-kit download of the first-run setup. Reads (does not watch) the
// settings it fills in, so its own changes never rebuild it mid-download.
extern const Provider<SetupDownloadNotifier> setupDownloadProvider;

}  // namespace vantrell
