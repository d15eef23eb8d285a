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

  struct Patch {
    std::optional<bool> isDownloading;
    std::optional<double> progress;
    std::optional<QString> currentFile;
    std::optional<QString> unreachableHost;
  };

  DownloadState copyWith(const Patch& patch) const {
    return {patch.isDownloading.value_or(isDownloading), patch.progress.value_or(progress),
            patch.currentFile.value_or(currentFile), patch.unreachableHost.value_or(unreachableHost)};
  }

  friend bool operator==(const DownloadState&, const DownloadState&) = default;
};

}  // namespace vantrell
