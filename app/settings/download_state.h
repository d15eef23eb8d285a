#pragma once

#include <QString>

#include <optional>

namespace vantrell {

// Progress of a model-kit download. Immutable: a change makes a new record.
struct DownloadState {
  bool isDownloading = false;
  double progress = 0.0;  // share of the whole kit, 0.0 to 1.0
  QString currentFile;    // status line: file being loaded, success or error text

  struct Patch {
    std::optional<bool> isDownloading;
    std::optional<double> progress;
    std::optional<QString> currentFile;
  };

  DownloadState copyWith(const Patch& patch) const {
    return {patch.isDownloading.value_or(isDownloading), patch.progress.value_or(progress),
            patch.currentFile.value_or(currentFile)};
  }

  friend bool operator==(const DownloadState&, const DownloadState&) = default;
};

}  // namespace vantrell
