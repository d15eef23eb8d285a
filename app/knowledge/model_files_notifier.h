#pragma once

#include "reembed_job.h"

#include "ai/embedder_dimensions.h"
#include "core/notifier.h"
#include "core/provider.h"

#include <QByteArray>
#include <QDateTime>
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
  // An embedding model that loads: the length of its vectors, read from the
  // file (0 while unknown).
  int vectorLength = 0;
  // A language model that loads: whether it carries a chat template of its own.
  bool hasChatTemplate = false;

  friend bool operator==(const ModelFileStatus&, const ModelFileStatus&) = default;
};

// The line the settings page shows under a chosen model file, and its tone.
struct ModelFileLine {
  enum class Tone { muted, good, bad };

  QString text;  // "" = no line
  Tone tone = Tone::bad;

  friend bool operator==(const ModelFileLine&, const ModelFileLine&) = default;
};

struct ModelFilesState {
  ModelFileStatus languageModel;
  ModelFileStatus embeddingModel;
  // The knowledge base could not be emptied after the embedding model changed.
  QString wipeError;
  // Embedding the knowledge base again with a newly picked model: under way,
  // or how the last run ended (until the next pick).
  ReembedProgress reembedding;

  friend bool operator==(const ModelFilesState&, const ModelFilesState&) = default;
};

// The chosen model files, as the settings page shows and changes them. Each
// chosen file is checked (off the UI thread) whenever its path changes; an
// engine or embedder that failed to load for the current settings reports its
// own error in place of the check's. A picked file becomes the setting only
// once it is known to load and to be a model of the right kind (a
// text-generation model is no embedder, nor the other way round), so a wrong
// or cut-off file never replaces a working choice.
//
// Vectors of different embedding models cannot be compared, so replacing the
// embedding model either empties the knowledge base or embeds every stored
// chunk again with the new model. Picking the model that is already set
// (the same file, or a copy of it) does neither.
class ModelFilesNotifier : public StateNotifier<ModelFilesState> {
 public:
  explicit ModelFilesNotifier(ServiceContainer& container);
  // Calls off a re-embedding under way: nobody would see it end.
  ~ModelFilesNotifier() override;

  // Checks both chosen files again (a file may have moved since).
  void recheck();

  // Takes the file as the language model if it loads and writes text;
  // answers whether it did.
  QCoro::Task<bool> chooseLanguageModel(QString path);

  // What a picked embedding model file calls for.
  enum class EmbedderPick {
    // The current embedding model (the same path or the same bytes), whose
    // vectors the knowledge base holds: nothing changes, nothing is asked.
    unchanged,
    // It does not load or is no embedding model: the refusal is published.
    refused,
    // No embedding model was chosen, so no vector can be lost: it was taken
    // and the (normally empty) knowledge base emptied.
    taken,
    // Another model than the current one: nothing has changed yet. The user
    // chooses between chooseEmbeddingModel (empties the knowledge base) and
    // reembedWith (keeps it).
    differs,
  };
  // The first step once the user has picked a file. The check and the
  // comparison of contents run off the UI thread.
  QCoro::Task<EmbedderPick> pickEmbeddingModel(QString path);
  // Takes the file as the embedding model if it loads as one, then empties
  // the knowledge base; answers whether the file was taken.
  QCoro::Task<bool> chooseEmbeddingModel(QString path);
  // Keeps every bookshelf and document: embeds their stored chunk texts again
  // with the file's model (progress in state().reembedding) and, only when
  // all are done, swaps in the new vectors and takes the file as the
  // embedding model. A cancelled or failed run leaves the old vectors and the
  // old model. Answers whether it finished.
  QCoro::Task<bool> reembedWith(QString path);
  void cancelReembedding();
  // No re-embedding is under way: the embedding model may be changed.
  bool canChangeEmbedder() const { return !state().reembedding.isRunning(); }

  // The chosen embedding model's vector length (the loaded embedder's, else
  // the checked file's) beside the vector dimension setting, for the warning
  // when they differ.
  EmbedderDimensions embedderDimensions() const;

  // The status lines of the two chosen files (the wipe error goes under the
  // embedding model's).
  ModelFileLine languageModelLine() const;
  ModelFileLine embeddingModelLine() const;
  // chosenPath: the file the settings hold. A check of another file (a pick
  // under way) shows as its own "Checking"; refusals, a failed check and
  // extraError outweigh anything else, one per line.
  static ModelFileLine statusLine(const QString& chosenPath, const ModelFileStatus& model,
                                  const QString& extraError = {});

 private:
  enum class Which { languageModel, embeddingModel };
  // A finished check of one file.
  struct Known {
    QString error;  // "" = loads and is of the right kind
    int vectorLength = 0;
    bool hasChatTemplate = false;
  };
  // A file's digest with what it was computed for.
  struct Digest {
    qint64 size = 0;
    QDateTime modified;
    QByteArray digest;
  };

  ModelFileStatus status(Which which) const;
  void publish(Which which, ModelFileStatus status);
  ModelFileStatus checkedStatus(const QString& path, const Known& known, const QString& refusal = {}) const;
  void follow(Which which, const QString& path, bool force = false);
  void startCheck(Which which, const QString& path);
  // What the file check says about a path; never throws, needs no instance.
  static QCoro::Task<Known> probe(Which which, QString path);
  void takeEngineError(Which which);
  // Shows `kept` (the status from before a pick), settling a check of it
  // that was still running.
  void settle(Which which, ModelFileStatus kept);
  // Checks a picked file with "checking" shown; a refused file is shown
  // beside `earlier` and its error answered. A file that passes is not
  // shown yet: the caller takes it or settles `earlier`.
  QCoro::Task<QString> examine(Which which, QString path, ModelFileStatus earlier);
  void take(Which which, const QString& path);
  QCoro::Task<void> emptyKnowledgeBase();
  // Whether `picked` is the current embedding model `current`, and the
  // knowledge base's vectors are of its length (a store bound to another
  // length is helped by either answer to a change, never by nothing).
  QCoro::Task<bool> isCurrentEmbedder(QString current, QString picked, int vectorLength);
  QCoro::Task<bool> sameContents(QString a, QString b);
  QCoro::Task<QByteArray> digestOf(QString path);
  void clearLastReembedding();

  ServiceContainer& m_container;
  std::shared_ptr<SettingsNotifier> m_settings;
  // Results of finished checks by path, so that moving a slider (which
  // publishes a new settings record) does not check the files again.
  QHash<QString, Known> m_known[2];
  // Digests by path: the current model's is computed once, however often
  // files are compared with it.
  QHash<QString, Digest> m_digests;
  std::shared_ptr<ReembedJob> m_reembed;
};

extern const Provider<ModelFilesNotifier> modelFilesProvider;

}  // namespace vantrell
