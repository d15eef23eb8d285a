/*
 * Derives all that the download page shows from one download state, keeping nothing between calls.
 */
#include "download_page.h"

#include <cmath>

namespace vantrell {

DownloadPage DownloadPage::of(const DownloadState& state) {
  DownloadPage page;
  // Exactly 1.0 is needed: a run stopped at 0.996 reads "100 %" but counts as failed and offers a
  // retry.
  const bool done = !state.isDownloading && state.progress == 1.0;
  page.icon = state.isDownloading ? Icon::busy : done ? Icon::done : Icon::failed;
  page.heading = state.isDownloading ? QStringLiteral("Models are being set up...") : QStringLiteral("Almost done!");
  page.status = state.currentFile.isEmpty() ? QStringLiteral("Connecting to the servers ...") : state.currentFile;
  page.percent = QString::number(std::lround(state.progress * 100)) + QStringLiteral(" %");
  page.offerRetry = page.icon == Icon::failed;
  return page;
}

}  // namespace vantrell
