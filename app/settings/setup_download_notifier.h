#pragma once

#include "download_state.h"
#include "model_kit.h"

#include "core/notifier.h"
#include "platform/file_downloader.h"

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
class SetupDownloadNotifier : public StateNotifier<DownloadState> {
 public:
  // Preference with the hub's base address; the public hub when missing.
  static inline const QString kHubKey = QStringLiteral("modelHubBaseUrl");
  static inline const QString kDefaultHub = ModelKit::kDefaultHub;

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

  // Downloads the kit's two files (an unknown key downloads nothing and
  // fails), then sets the model paths and the dimension. Answers whether it
  // succeeded; a failure is shown as "Error during Download: ...".
  QCoro::Task<bool> downloadKit(QString kitKey);

 private:
  void publish(const DownloadState::Patch& patch) { setState(state().copyWith(patch)); }

  std::shared_ptr<SettingsNotifier> m_settings;
  std::shared_ptr<PreferencesStore> m_preferences;
  KitSource m_kits;
  FileDownloader m_downloader;
};

}  // namespace vantrell
