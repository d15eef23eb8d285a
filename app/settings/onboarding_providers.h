#pragma once

#include "core/provider.h"

namespace vantrell {

class SetupDownloadNotifier;

// The model-kit download of the first-run setup. Reads (does not watch) the
// settings it fills in, so its own changes never rebuild it mid-download.
extern const Provider<SetupDownloadNotifier> setupDownloadProvider;

}  // namespace vantrell
