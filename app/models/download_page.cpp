/*
 * Turns a DownloadState into the icon, texts and button flags of the setup's download page.
 * DownloadPage::of() depends on the state alone: it settles the icon first, since the plainer
 * network message and the retry offer are decided from it, and then builds the transfer line with
 * byteText() and durationText(). A size or rate that is not known leaves its part of that line
 * out.
 */
#include "download_page.h"

#include <cmath>

namespace vantrell {

QString byteText(qint64 bytes) {
  if (bytes < 1000) return QString::number(std::max<qint64>(bytes, 0)) + QStringLiteral(" B");
  // Values past the last unit stay in TB, so the index never leaves this table.
  static const char* const units[] = {"kB", "MB", "GB", "TB"};
  double value = double(bytes) / 1000.0;
  int unit = 0;
  // Rounded first, so 999,960 bytes read "1.0 MB", not "1000 kB".
  while (unit < 3 && std::round(value * 10.0) / 10.0 >= 1000.0) {
    value /= 1000.0;
    ++unit;
  }
  // The limit is 9.95 because one decimal would turn 9.96 into "10.0": it reads "10", while 9.94
  // reads "9.9".
  const QString number = value < 9.95 ? QString::number(value, 'f', 1) : QString::number(std::llround(value));
  return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString durationText(qint64 seconds) {
  seconds = std::max<qint64>(seconds, 0);
  if (seconds < 60) return QStringLiteral("%1 s").arg(seconds);
  if (seconds < 600) return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
  if (seconds < 3600) return QStringLiteral("%1 min").arg((seconds + 30) / 60);
  // Rounded to whole minutes before the split, so 7,190 s gives 120 minutes and "2 h 00 min", not
  // "1 h 60 min".
  const qint64 minutes = (seconds + 30) / 60;
  return QStringLiteral("%1 h %2 min").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

DownloadPage DownloadPage::of(const DownloadState& state) {
  DownloadPage page;
  const bool done = !state.isDownloading && state.progress == 1.0;
  page.icon = state.isDownloading ? Icon::busy : done ? Icon::done : state.cancelled ? Icon::stopped : Icon::failed;
  page.heading = state.isDownloading ? QStringLiteral("Models are being set up...") : QStringLiteral("Almost done!");
  page.status = state.currentFile.isEmpty() ? QStringLiteral("Connecting to the servers ...") : state.currentFile;
  // "Host … not found" and its like say little to most users: the page says
  // what happened and what to check, the raw error goes below.
  if (page.icon == Icon::failed && !state.unreachableHost.isEmpty()) {
    page.details = page.status;
    page.status = QStringLiteral("Cannot reach %1. Check the network connection.").arg(state.unreachableHost);
  }
  page.percent = QString::number(std::lround(state.progress * 100)) + QStringLiteral(" %");
  page.offerRetry = page.icon == Icon::failed || page.icon == Icon::stopped;
  page.offerCancel = state.isDownloading;
  if (state.isDownloading && (state.bytesDone > 0 || state.bytesTotal > 0)) {
    const QString separator = QStringLiteral(" · ");
    page.transfer = byteText(state.bytesDone);
    if (state.bytesTotal > 0) page.transfer += QStringLiteral(" of ") + byteText(state.bytesTotal);
    if (state.bytesPerSecond > 0) {
      page.transfer += separator + byteText(qint64(state.bytesPerSecond)) + QStringLiteral("/s");
      // The time is rounded up, so while bytes are missing it reads at least "1 s"; a rate of 0
      // never gets here to divide by.
      if (state.bytesTotal > state.bytesDone)
        page.transfer += separator +
                         durationText(qint64(std::ceil(double(state.bytesTotal - state.bytesDone) / state.bytesPerSecond))) +
                         QStringLiteral(" left");
    }
  }
  return page;
}

}  // namespace vantrell
