/*
 * Downloads the two files of a model kit and publishes how far it has come. downloadKit runs the
 * whole sequence: find the kit, probe both files, check the disk, then fetch and finish each file,
 * and last write the settings. Byte counts from the downloader pass through reportBytes, which
 * thins them out and works out the rate; the flush timer sends the last count held back. The
 * counters, samples and clock belong to one download and are reset at its start, so downloads must
 * not overlap.
 */
#include "setup_download_notifier.h"

#include "download_page.h"

#include "ai/model_file_check.h"
#include "core/app_error.h"
#include "platform/documents_dir.h"
#include "platform/preferences_store.h"
#include "settings/settings_notifier.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStorageInfo>

namespace vantrell {
namespace {

// The rate is taken over this much of the recent past: long enough to
// smooth the bursts of a network, short enough to follow a change.
constexpr qint64 kRateWindowMs = 5000;

}  // namespace

SetupDownloadNotifier::SetupDownloadNotifier(std::shared_ptr<SettingsNotifier> settings,
                                             std::shared_ptr<PreferencesStore> preferences, KitSource kits)
    : StateNotifier<DownloadState>({}),
      m_settings(std::move(settings)),
      m_preferences(std::move(preferences)),
      m_kits(std::move(kits)) {
  m_flush.setSingleShot(true);
  m_flush.setInterval(200);
  // The state check keeps a timer that fires late from changing the record of a download that has
  // ended.
  QObject::connect(&m_flush, &QTimer::timeout, this, [this] {
    if (state().isDownloading) reportBytes(m_pending.first, m_pending.second, -1, true);
  });
}

QString SetupDownloadNotifier::modelsFolder() { return documentsDir() + QStringLiteral("/Vantrell/Models"); }

// Only addresses on the default hub move to the configured one; an address elsewhere, as a
// mirror's catalog may give, is used as it stands.
QUrl SetupDownloadNotifier::fileUrl(const QString& hubBaseUrl, const KitFile& file) {
  if (file.url.isEmpty()) return {};
  const QString publicHub = kDefaultHub + QLatin1Char('/');
  if (!file.url.startsWith(publicHub)) return QUrl(file.url);
  QString base = hubBaseUrl;
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  // The tail is cut so that it still begins with the slash, and base has lost its own, so exactly
  // one slash joins them.
  return QUrl(base + file.url.mid(publicHub.size() - 1));
}

void SetupDownloadNotifier::cancel() {
  // This only asks for the stop. The state changes when the running probe or fetch throws and
  // downloadKit catches it.
  if (state().isDownloading) m_downloader.cancel();
}

// A negative progress means unknown and leaves the bar where it is. With force the record goes out
// whatever the thresholds say.
void SetupDownloadNotifier::reportBytes(qint64 done, double progress, qint64 fileTotal, bool force) {
  const qint64 now = m_clock.elapsed();
  // A network hands over a few kilobytes at a time: one new record per
  // thousandth of the kit (or a fifth of a second) is all a bar and a rate
  // can show, and spares the page a redraw per packet.
  const qint64 whole = state().bytesTotal > 0 ? state().bytesTotal : fileTotal > 0 ? fileTotal : 1'000'000'000;
  // Both limits must be unmet to hold a report back. For a kit of 2,736,700,000 bytes that means
  // fewer than 2,736,700 new bytes and less than 200 ms since the last record.
  if (!force && done - m_publishedBytes < whole / 1000 && now - m_publishedAt < 200) {
    // Held back, not dropped: a connection that goes quiet now still shows
    // what arrived.
    m_pending = {done, progress};
    // A running timer is not restarted; otherwise a steady stream of small reports would keep
    // pushing it back. It sends whatever m_pending holds by then.
    if (!m_flush.isActive()) m_flush.start();
    return;
  }
  m_flush.stop();
  m_publishedBytes = done;
  m_publishedAt = now;
  // The first report becomes the baseline, so bytes resumed from an earlier run do not count as
  // speed.
  m_samples.append({now, done});
  while (m_samples.size() > 2 && now - m_samples.first().first > kRateWindowMs) m_samples.removeFirst();
  const qint64 span = now - m_samples.first().first;
  const qint64 gained = done - m_samples.first().second;
  // 10,000,000 bytes gained over 4,000 ms give 2,500,000 bytes per second. With a single sample or
  // no gain the last rate stays, which also avoids dividing by zero.
  const double rate = span > 0 && gained > 0 ? double(gained) * 1000.0 / double(span) : state().bytesPerSecond;
  DownloadState::Patch patch{.bytesDone = done, .bytesPerSecond = rate};
  if (progress >= 0) patch.progress = progress;
  publish(patch);
}

QCoro::Task<bool> SetupDownloadNotifier::downloadKit(QString kitKey) {
  // The object may be destroyed while the coroutine waits, so self is tested after each co_await,
  // and in the handlers, before a member is touched.
  QPointer<SetupDownloadNotifier> self(this);
  publish({.isDownloading = true, .progress = 0.0, .currentFile = QString(), .unreachableHost = QString(),
           .bytesDone = 0, .bytesTotal = -1, .bytesPerSecond = 0.0, .cancelled = false});
  // Clears a cancel left from an earlier run, which would make the first probe fail at once. It
  // comes before the first wait, so a cancel during this run is kept.
  m_downloader.rearm();
  m_flush.stop();
  m_clock.start();
  m_samples.clear();
  m_publishedBytes = 0;
  m_publishedAt = 0;
  try {
    const QString folder = modelsFolder();
    if (!QDir().mkpath(folder)) throw AppError(QStringLiteral("Cannot create the folder ") + folder);

    QList<ModelKit> kits = ModelKit::all();
    if (m_kits) {
      QCoro::Task<QList<ModelKit>> reading = m_kits();
      const QList<ModelKit> offered = co_await std::move(reading);
      if (!self) co_return false;
      kits = offered;
    }
    const std::optional<ModelKit> kit = ModelKit::find(kits, kitKey);
    if (!kit) throw AppError(QStringLiteral("There is no model kit \"%1\".").arg(kitKey));
    const DownloadSet set = kit->set;
    const QString hub = m_preferences ? m_preferences->getString(kHubKey).value_or(kDefaultHub) : kDefaultHub;
    const KitFile files[2] = {set.languageModel, set.embeddingModel};
    const QString targets[2] = {folder + QLatin1Char('/') + set.languageModel.savedAs,
                                folder + QLatin1Char('/') + set.embeddingModel.savedAs};

    // Both files are asked for before either is fetched.
    RemoteFile remote[2];
    // A missing embedder thus fails here, before gigabytes of language model have been fetched.
    for (int i = 0; i < 2; ++i) {
      QCoro::Task<RemoteFile> asking = m_downloader.probe(fileUrl(hub, files[i]), files[i].savedAs);
      remote[i] = co_await std::move(asking);
      if (!self) co_return false;
    }
    qint64 sizes[2], onDisk[2], needed = 0, total = 0;
    for (int i = 0; i < 2; ++i) {
      // The server's size wins over the catalog's guess. If neither is known the size is 0, and
      // the file adds nothing to the space check.
      sizes[i] = remote[i].size >= 0 ? remote[i].size : files[i].approxSize;
      onDisk[i] = std::max<qint64>(0, QFileInfo(partPathFor(targets[i])).size());
      // With 5 GB announced and 2 GB in the part file, 3 GB are needed. The floor of 0 keeps an
      // oversized part file from lowering the other file's need.
      needed += std::max<qint64>(0, sizes[i] - onDisk[i]);
      // One unknown size makes the total -1, and it stays -1 for the rest of the loop.
      total = total >= 0 && sizes[i] > 0 ? total + sizes[i] : -1;
    }
    QStorageInfo disk(folder);
    disk.refresh();
    if (disk.isValid() && disk.bytesAvailable() >= 0 && needed > disk.bytesAvailable())
      throw AppError(QStringLiteral("Not enough free space in %1: the kit needs %2 more, %3 are free.")
                         .arg(folder, byteText(needed), byteText(disk.bytesAvailable())));
    publish({.bytesDone = onDisk[0] + onDisk[1], .bytesTotal = total});

    const QString phase[2] = {QStringLiteral("Loading Language Model (1/2): "), QStringLiteral("Loading Embedder (2/2): ")};
    // The language model fills the first 80 percent of the bar whatever the real sizes: half of it
    // shows 0.4, half of the embedder 0.9.
    const double share[2] = {0.8, 0.2}, offset[2] = {0.0, 0.8};
    const ModelRole roles[2] = {ModelRole::languageModel, ModelRole::embeddingModel};
    qint64 finished = 0;  // bytes of the files already in place
    for (int i = 0; i < 2; ++i) {
      publish({.currentFile = phase[i] + files[i].savedAs + QStringLiteral("...")});
      // A total of 0 (an empty file) says nothing about progress either.
      const qint64 before = i == 0 ? onDisk[1] : finished;
      QCoro::Task<RemoteFile> fetching =
          m_downloader.fetch(remote[i], partPathFor(targets[i]), [this, i, before, share, offset](qint64 got, qint64 of) {
            reportBytes(before + got, of > 0 ? double(got) / double(of) * share[i] + offset[i] : -1.0, of, false);
          });
      remote[i] = co_await std::move(fetching);
      if (!self) co_return false;
      // Measured before finishKitFile, which renames the part file away. The forced report then
      // brings the bar to the end of this file's share.
      const qint64 arrived = std::max<qint64>(0, QFileInfo(partPathFor(targets[i])).size());
      reportBytes(before + arrived, remote[i].size > 0 ? share[i] + offset[i] : -1.0, remote[i].size, true);
      QCoro::Task<void> finishing = finishKitFile(remote[i], partPathFor(targets[i]), targets[i], roles[i]);
      co_await std::move(finishing);
      if (!self) co_return false;
      finished += QFileInfo(targets[i]).size();
    }

    // Reached only when both files are checked and in place; a failure or cancel before this
    // leaves the earlier model settings untouched.
    m_settings->setModelPath(targets[0]);
    m_settings->setEmbeddingModelPath(targets[1]);
    m_settings->setEmbedderDimension(set.dimension);
    // Each kit's model carries the chat template it was trained on.
    m_settings->setPromptFormat(PromptFormat::autoFromModel);
    publish({.isDownloading = false, .progress = 1.0, .currentFile = QStringLiteral("Setup successful!"),
             .bytesPerSecond = 0.0});
    co_return true;
  } catch (const KitDownloadError& e) {
    if (!self) co_return false;
    // A cancel is reported apart from an error: it sets cancelled and its own text. In both cases
    // the patch leaves progress alone, so the bar stays where it stopped.
    if (e.kind() == KitDownloadError::Kind::cancelled) {
      publish({.isDownloading = false, .currentFile = kCancelledText, .bytesPerSecond = 0.0, .cancelled = true});
      co_return false;
    }
    publish({.isDownloading = false, .currentFile = QStringLiteral("Error during Download: ") + e.text(),
             .unreachableHost = e.unreachableHost(), .bytesPerSecond = 0.0});
    co_return false;
  } catch (const std::exception& e) {
    // Failures that are not download errors end here, such as an unknown kit or too little disk
    // space; they have no unreachable host to report.
    if (!self) co_return false;
    publish({.isDownloading = false, .currentFile = QStringLiteral("Error during Download: ") + errorText(e),
             .bytesPerSecond = 0.0});
    co_return false;
  }
}

}  // namespace vantrell
