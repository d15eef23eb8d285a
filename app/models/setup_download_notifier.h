#pragma once

#include "download_state.h"
#include "kit_file_downloader.h"
#include "model_kit.h"

#include "core/notifier.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace vantrell {

class PreferencesStore;
class SettingsNotifier;

// Downloads a model kit into the models folder and makes its files the
// chosen models, reporting through DownloadState.
//
// Every file of the kit is asked for first, so a file the server lacks, or
// a kit that does not fit on the disk, fails before any byte is fetched.
// Each file grows in "<name>.part" beside its target, across retries and
// program runs, and takes its name only once its size, its announced
// SHA-256 and the model-file check agree that it is the model.
class SetupDownloadNotifier : public StateNotifier<DownloadState> {
 public:
  // Preference with the hub's base address; the public hub when missing.
  static inline const QString kHubKey = QStringLiteral("modelHubBaseUrl");
  static inline const QString kDefaultHub = ModelKit::kDefaultHub;
  static inline const QString kCancelledText = QStringLiteral("Download cancelled.");

  // The kits to choose from; the built-in ones when not given.
  using KitSource = std::function<QCoro::Task<QList<ModelKit>>()>;

  SetupDownloadNotifier(std::shared_ptr<SettingsNotifier> settings, std::shared_ptr<PreferencesStore> preferences,
                        KitSource kits = {});

  // <documents>/Vantrell/Models
  static QString modelsFolder();
  // The file's address. One at the public hub is moved to hubBaseUrl, so the
  // hub preference still redirects the kits as shipped; any other address is
  // taken as it stands.
  static QUrl fileUrl(const QString& hubBaseUrl, const KitFile& file);

  // How often and how patiently a broken connection is tried again.
  void setRetry(KitFileDownloader::Retry retry) { m_downloader.setRetry(retry); }

  // Downloads the kit's two files (an unknown key downloads nothing and
  // fails), then sets the model paths and the dimension. Answers whether it
  // succeeded; a failure is shown as "Error during Download: ...".
  QCoro::Task<bool> downloadKit(QString kitKey);

  // Stops a running download; its part files stay for the next run.
  void cancel();

 private:
  void publish(const DownloadState::Patch& patch) { setState(state().copyWith(patch)); }
  void reportBytes(qint64 done, double progress, qint64 fileTotal, bool force);

  std::shared_ptr<SettingsNotifier> m_settings;
  std::shared_ptr<PreferencesStore> m_preferences;
  KitSource m_kits;
  KitFileDownloader m_downloader;
  QElapsedTimer m_clock;
  QList<QPair<qint64, qint64>> m_samples;  // (ms, bytes done) of the last seconds
  qint64 m_publishedBytes = 0;
  qint64 m_publishedAt = 0;
  QPair<qint64, double> m_pending;  // a report held back: bytes done, progress
  QTimer m_flush;
};

}  // namespace vantrell
