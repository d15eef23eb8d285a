#pragma once

#include <QString>

#include <optional>

namespace vantrell {

// Progress of a model-kit download. Immutable: a change makes a new record.
struct DownloadState {
  bool isDownloading = false;
  double progress = 0.0;  // share of the whole kit, 0.0 to 1.0
  QString currentFile;    // status line: file being loaded, success or error text
  // The server a failed run could not reach at all (no such name, refused,
  // timed out); empty otherwise.
  QString unreachableHost;
  // Bytes of the kit on disk and in all, as the servers announced them (-1
  // while not known), and the recent rate (0 while not known).
  qint64 bytesDone = 0;
  qint64 bytesTotal = -1;
  double bytesPerSecond = 0.0;
  // The user stopped the run; what arrived is kept for the next one.
  bool cancelled = false;

  struct Patch {
    std::optional<bool> isDownloading;
    std::optional<double> progress;
    std::optional<QString> currentFile;
    std::optional<QString> unreachableHost;
    std::optional<qint64> bytesDone;
    std::optional<qint64> bytesTotal;
    std::optional<double> bytesPerSecond;
    std::optional<bool> cancelled;
  };

  DownloadState copyWith(const Patch& patch) const {
    return {patch.isDownloading.value_or(isDownloading),   patch.progress.value_or(progress),
            patch.currentFile.value_or(currentFile),       patch.unreachableHost.value_or(unreachableHost),
            patch.bytesDone.value_or(bytesDone),           patch.bytesTotal.value_or(bytesTotal),
            patch.bytesPerSecond.value_or(bytesPerSecond), patch.cancelled.value_or(cancelled)};
  }

  friend bool operator==(const DownloadState&, const DownloadState&) = default;
};

}  // namespace vantrell
