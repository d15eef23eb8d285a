#pragma once

#include "core/notifier.h"
#include "core/provider.h"

#include <QHash>
#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace vantrell {

class ServiceContainer;
class SettingsNotifier;

// What is known about one chosen model file.
struct ModelFileStatus {
  enum class Check { none, checking, loads, fails };

  Check check = Check::none;  // none: no file chosen
  QString path;               // the file the check is about
  QString error;              // fails: why the file does not load
  // A file the user picked that was not taken, and why; the earlier choice
  // stays. Cleared by the next pick.
  QString refusal;

  friend bool operator==(const ModelFileStatus&, const ModelFileStatus&) = default;
};

struct ModelFilesState {
  ModelFileStatus languageModel;
  ModelFileStatus embeddingModel;
  // The knowledge base could not be emptied after the embedding model changed.
  QString wipeError;

  friend bool operator==(const ModelFilesState&, const ModelFilesState&) = default;
};

// The chosen model files, as the settings page shows and changes them. Each
// chosen file is checked (off the UI thread) whenever its path changes; an
// engine or embedder that failed to load for the current settings reports its
// own error in place of the check's. A picked file becomes the setting only
// once it is known to load, so a wrong or cut-off file never replaces a
// working choice. Replacing the embedding model empties the knowledge base:
// vectors of different models cannot be compared.
class ModelFilesNotifier : public StateNotifier<ModelFilesState> {
 public:
  explicit ModelFilesNotifier(ServiceContainer& container);

  // Checks both chosen files again (a file may have moved since).
  void recheck();

  // Takes the file as the language model if it loads; answers whether it did.
  QCoro::Task<bool> chooseLanguageModel(QString path);

  // A chosen embedding model means there may be vectors to lose: the user
  // confirms before a new file is even picked.
  bool embedderChangeNeedsConfirmation() const;
  // Takes the file as the embedding model if it loads, then empties the
  // knowledge base; answers whether the file was taken.
  QCoro::Task<bool> chooseEmbeddingModel(QString path);

 private:
  enum class Which { languageModel, embeddingModel };

  ModelFileStatus status(Which which) const;
  void publish(Which which, ModelFileStatus status);
  void follow(Which which, const QString& path, bool force = false);
  void startCheck(Which which, const QString& path);
  void takeEngineError(Which which);
  QCoro::Task<bool> choose(Which which, QString path);

  ServiceContainer& m_container;
  std::shared_ptr<SettingsNotifier> m_settings;
  // Results of finished checks by path, so that moving a slider (which
  // publishes a new settings record) does not check the files again.
  QHash<QString, QString> m_known;  // path -> error ("" = loads)
};

extern const Provider<ModelFilesNotifier> modelFilesProvider;

}  // namespace vantrell
