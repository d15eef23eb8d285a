#pragma once

#include "download_state.h"

#include <QString>

namespace vantrell {

// What the setup's download page shows for a download state.
struct DownloadPage {
  // stopped: cancelled by the user, which is no failure.
  enum class Icon { busy, done, failed, stopped };

  Icon icon = Icon::busy;
  QString heading;
  QString status;
  QString percent;  // "42 %"
  // A finished run that did not succeed (failed or cancelled) can be started
  // again, or another kit chosen.
  bool offerRetry = false;
  // Below the status: the error as it came, when the status says it in
  // plainer words; empty otherwise.
  QString details;
  // Under the bar while downloading: "1.2 GB of 2.7 GB · 48 MB/s · 31 s left",
  // each part only once it is known; empty otherwise.
  QString transfer;
  // A running download can be stopped.
  bool offerCancel = false;

  static DownloadPage of(const DownloadState& state);

  friend bool operator==(const DownloadPage&, const DownloadPage&) = default;
};

// Sizes in decimal units as the hub lists them: "950 B", "37 MB", "2.7 GB"
// (one decimal below 10 of a unit, none from 10 up).
QString byteText(qint64 bytes);

// "31 s", "4 min 10 s", "12 min", "1 h 05 min".
QString durationText(qint64 seconds);

}  // namespace vantrell
