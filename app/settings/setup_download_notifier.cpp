/*
 * Fetches a kit's language model and embedder one after the other and, once both are on disk,
 * hands their paths and the vector dimension to the settings. Progress, the current step and
 * failures go out as patches to the published state. The work is a coroutine that its notifier may
 * not outlive, so each resumption checks for that before members are used.
 */
#include "setup_download_notifier.h"

#include "settings_notifier.h"

#include "core/app_error.h"
#include "platform/documents_dir.h"
#include "platform/host_unreachable_error.h"
#include "platform/preferences_store.h"

#include <QDir>
#include <QPointer>

namespace vantrell {

SetupDownloadNotifier::SetupDownloadNotifier(std::shared_ptr<SettingsNotifier> settings,
                                             std::shared_ptr<PreferencesStore> preferences, KitSource kits)
    : StateNotifier<DownloadState>({}),
      m_settings(std::move(settings)),
      m_preferences(std::move(preferences)),
      m_kits(std::move(kits)) {}

QString SetupDownloadNotifier::modelsFolder() { return documentsDir() + QStringLiteral("/Vantrell/Models"); }

// With a base of "mirror//" and a public hub file "a/b.gguf", the slashes are cut to "mirror" and
// the result is "mirror/a/b.gguf".
QUrl SetupDownloadNotifier::fileUrl(const QString& hubBaseUrl, const KitFile& file) {
  if (file.url.isEmpty()) return {};
  // The added slash keeps a host whose name merely begins like the public hub's from matching.
  const QString publicHub = kDefaultHub + QLatin1Char('/');
  if (!file.url.startsWith(publicHub)) return QUrl(file.url);
  QString base = hubBaseUrl;
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  // Starting one character early keeps the slash that the trimmed base now lacks.
  return QUrl(base + file.url.mid(publicHub.size() - 1));
}

// The key is taken by value because the coroutine still needs it after the caller's string may be
// gone.
QCoro::Task<bool> SetupDownloadNotifier::downloadKit(QString kitKey) {
  QPointer<SetupDownloadNotifier> self(this);
  publish({.isDownloading = true, .progress = 0.0, .unreachableHost = QString()});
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
    const DownloadSet set = ModelKit::find(kits, kitKey).value_or(ModelKit{}).set;
    const QString hub = m_preferences ? m_preferences->getString(kHubKey).value_or(kDefaultHub) : kDefaultHub;
    const QString modelPath = folder + QLatin1Char('/') + set.languageModel.savedAs;
    const QString embedderPath = folder + QLatin1Char('/') + set.embeddingModel.savedAs;

    // A total of 0 (an empty file) says nothing about progress either.
    publish({.currentFile = QStringLiteral("Loading Language Model (1/2): ") + set.languageModel.savedAs +
                            QStringLiteral("...")});
    QCoro::Task<void> first = m_downloader.download(fileUrl(hub, set.languageModel), modelPath,
                                                    [this](qint64 received, qint64 total) {
                                                      // The first file fills 0 to 0.8 of the bar: 500 of
                                                      // 1000 bytes shows 0.4.
                                                      if (total > 0) publish({.progress = double(received) / double(total) * 0.8});
                                                    });
    co_await std::move(first);
    if (!self) co_return false;

    publish({.currentFile = QStringLiteral("Loading Embedder (2/2): ") + set.embeddingModel.savedAs +
                            QStringLiteral("...")});
    QCoro::Task<void> second = m_downloader.download(
        fileUrl(hub, set.embeddingModel), embedderPath, [this](qint64 received, qint64 total) {
          // The second file fills the rest: half of it shows 0.9.
          if (total > 0) publish({.progress = double(received) / double(total) * 0.2 + 0.8});
        });
    co_await std::move(second);
    if (!self) co_return false;

    // Reached only after both downloads, so a failure in either leaves the previously chosen
    // models in place.
    m_settings->setModelPath(modelPath);
    m_settings->setEmbeddingModelPath(embedderPath);
    m_settings->setEmbedderDimension(set.dimension);
    publish({.isDownloading = false, .progress = 1.0, .currentFile = QStringLiteral("Setup successful!")});
    co_return true;
  } catch (const std::exception& e) {
    // An exception can also arrive after the notifier is gone, and publishing would then touch a
    // destroyed object.
    if (!self) co_return false;
    const auto* unreachable = dynamic_cast<const HostUnreachableError*>(&e);
    publish({.isDownloading = false,
             .currentFile = QStringLiteral("Error during Download: ") + errorText(e),
             .unreachableHost = unreachable ? unreachable->host() : QString()});
    co_return false;
  }
}

}  // namespace vantrell
