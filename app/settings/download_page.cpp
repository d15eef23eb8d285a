#include "download_page.h"

#include <cmath>

namespace vantrell {

DownloadPage DownloadPage::of(const DownloadState& state) {
  DownloadPage page;
  const bool done = !state.isDownloading && state.progress == 1.0;
  page.icon = state.isDownloading ? Icon::busy : done ? Icon::done : Icon::failed;
  page.heading = state.isDownloading ? QStringLiteral("Models are being set up...") : QStringLiteral("Almost done!");
  page.status = state.currentFile.isEmpty() ? QStringLiteral("Connecting to the servers ...") : state.currentFile;
  // "Host … not found" and its like say little to most users: the page says
  // what happened and what to check, the raw error goes below.
  if (page.icon == Icon::failed && !state.unreachableHost.isEmpty()) {
    page.details = page.status;
    page.status = QStringLiteral("Cannot reach %1. Check the network connection.").arg(state.unreachableHost);
  }
  page.percent = QString::number(std::lround(state.progress * 100)) + QStringLiteral(" %");
  page.offerRetry = page.icon == Icon::failed;
  return page;
}

}  // namespace vantrell
