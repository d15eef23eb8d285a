#pragma once

#include "download_state.h"

#include <QString>

namespace vantrell {

// What the setup's download page shows for a download state.
struct DownloadPage {
  enum class Icon { busy, done, failed };

  Icon icon = Icon::busy;
  QString heading;
  QString status;
  QString percent;  // "42 %"
  // A finished run that did not succeed can be started again.
  bool offerRetry = false;
  // Below the status: the error as it came, when the status says it in
  // plainer words; empty otherwise.
  QString details;

  static DownloadPage of(const DownloadState& state);

  friend bool operator==(const DownloadPage&, const DownloadPage&) = default;
};

}  // namespace vantrell
