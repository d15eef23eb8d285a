/*
 * Keeps a checked status for the chosen language model and embedding model files, and takes new
 * picks only after a file check has passed. A pick is published as checking, probed, then either
 * written to the settings or replaced by the earlier status with a refusal text. Results are
 * remembered per path, and a finished engine load overrides what the file check alone said.
 * Changing the embedder also touches the knowledge base, which is either emptied or embedded again
 * through its controller. Coroutines hold a QPointer to the notifier and test it after waiting,
 * before they use its members.
 */
#include "model_files_notifier.h"

#include "knowledge_controller.h"
#include "knowledge_providers.h"
#include "vector_store.h"

#include "ai/ai_providers.h"
#include "ai/gguf_embedder.h"
#include "ai/local_ai_engine.h"
#include "ai/model_file_check.h"
#include "core/app_error.h"
#include "core/detach.h"
#include "core/service_container.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"

#include <QFileInfo>
#include <QPointer>
#include <QStringList>

namespace vantrell {
namespace {

QString fileName(const QString& path) { return QFileInfo(path).fileName(); }

// The number is the same index that selects the role's entry in m_known, so 0 has to stay the
// language model.
ModelRole roleOf(int which) { return which == 0 ? ModelRole::languageModel : ModelRole::embeddingModel; }

}  // namespace

ModelFilesNotifier::ModelFilesNotifier(ServiceContainer& container)
    : StateNotifier<ModelFilesState>({}), m_container(container), m_settings(container.read(settingsProvider)) {
  // Runs on every settings change, whatever was changed; follow() returns at once when the path is
  // the one already shown and checked.
  connect(m_settings.get(), &NotifierBase::changed, this, [this] {
    follow(Which::languageModel, m_settings->state().modelPath);
    follow(Which::embeddingModel, m_settings->state().embeddingModelPath);
  });
  // A load that ends later than the file check still reaches the status through these two
  // listeners.
  m_container.listen(aiEngineProvider, this, [this] { takeEngineError(Which::languageModel); });
  m_container.listen(embedderProvider, this, [this] { takeEngineError(Which::embeddingModel); });
  follow(Which::languageModel, m_settings->state().modelPath);
  follow(Which::embeddingModel, m_settings->state().embeddingModelPath);
}

// A running re-embedding holds its own reference to the job and would go on without this object;
// the cancel flag ends it at the next look between chunks.
ModelFilesNotifier::~ModelFilesNotifier() {
  if (m_reembed) m_reembed->cancel();
}

// Forgets the result of every path, not just the two chosen ones, so a file replaced on disk under
// the same name is probed anew. The force flag is needed because the paths themselves have not
// changed.
void ModelFilesNotifier::recheck() {
  m_known[0].clear();
  m_known[1].clear();
  follow(Which::languageModel, m_settings->state().modelPath, true);
  follow(Which::embeddingModel, m_settings->state().embeddingModelPath, true);
}

QCoro::Task<bool> ModelFilesNotifier::chooseLanguageModel(QString path) {
  QPointer<ModelFilesNotifier> self(this);
  // Copied before examine() overwrites the status with the picked file's. The old refusal is
  // dropped so that a second refused pick doesn't show the first one's text.
  ModelFileStatus earlier = status(Which::languageModel);
  earlier.refusal.clear();
  QCoro::Task<QString> examining = examine(Which::languageModel, path, earlier);
  const QString error = co_await std::move(examining);
  if (!self || !error.isEmpty()) co_return false;
  take(Which::languageModel, path);
  co_return true;
}

// Checks the file and says what taking it would mean, without changing the setting, except when no
// embedder is chosen yet: then the file is taken at once and the knowledge base emptied. For
// unchanged and differs the earlier status is put back, and the caller decides what follows.
QCoro::Task<ModelFilesNotifier::EmbedderPick> ModelFilesNotifier::pickEmbeddingModel(QString path) {
  QPointer<ModelFilesNotifier> self(this);
  if (!canChangeEmbedder()) co_return EmbedderPick::refused;
  clearLastReembedding();
  const QString current = m_settings->state().embeddingModelPath;
  ModelFileStatus earlier = status(Which::embeddingModel);
  earlier.refusal.clear();
  QCoro::Task<QString> examining = examine(Which::embeddingModel, path, earlier);
  const QString error = co_await std::move(examining);
  if (!self) co_return EmbedderPick::refused;
  if (!error.isEmpty()) co_return EmbedderPick::refused;
  if (current.isEmpty()) {
    take(Which::embeddingModel, path);
    QCoro::Task<void> emptying = emptyKnowledgeBase();
    co_await std::move(emptying);
    co_return EmbedderPick::taken;
  }
  // The vector length was stored in m_known by the examine() call above, so the file isn't probed
  // a second time.
  QCoro::Task<bool> comparing =
      isCurrentEmbedder(current, path, m_known[int(Which::embeddingModel)].value(path).vectorLength);
  const bool same = co_await std::move(comparing);
  if (!self) co_return EmbedderPick::refused;
  settle(Which::embeddingModel, earlier);
  co_return same ? EmbedderPick::unchanged : EmbedderPick::differs;
}

// Takes the file and empties the knowledge base without comparing it to the current one. The
// result is true once the file is taken, even if the emptying failed; that failure shows in
// wipeError.
QCoro::Task<bool> ModelFilesNotifier::chooseEmbeddingModel(QString path) {
  QPointer<ModelFilesNotifier> self(this);
  if (!canChangeEmbedder()) co_return false;
  clearLastReembedding();
  ModelFileStatus earlier = status(Which::embeddingModel);
  earlier.refusal.clear();
  QCoro::Task<QString> examining = examine(Which::embeddingModel, path, earlier);
  const QString error = co_await std::move(examining);
  if (!self || !error.isEmpty()) co_return false;
  take(Which::embeddingModel, path);
  QCoro::Task<void> emptying = emptyKnowledgeBase();
  co_await std::move(emptying);
  co_return true;
}

QCoro::Task<bool> ModelFilesNotifier::reembedWith(QString path) {
  QPointer<ModelFilesNotifier> self(this);
  if (!canChangeEmbedder()) co_return false;
  auto job = std::make_shared<ReembedJob>(fileName(path));
  m_reembed = job;
  // Copies the job's progress into this notifier's state, where listeners see it, and drops an old
  // emptying error since the run replaces it.
  const auto mirror = [this, job] {
    ModelFilesState next = state();
    next.reembedding = job->state();
    next.wipeError.clear();
    if (next != state()) setState(next);
  };
  // Connected before the first report, so that the loading phase is already mirrored.
  const QMetaObject::Connection following = connect(job.get(), &NotifierBase::changed, this, mirror);
  job->report(ReembedProgress::Phase::loading);

  // Checked again: the file may have changed since it was picked.
  QString error;
  try {
    QCoro::Task<ModelFileFacts> checking = checkModelFile(path, ModelRole::embeddingModel);
    const ModelFileFacts facts = co_await std::move(checking);
    // The controller makes this path the embedding model setting when the run succeeds; follow()
    // then finds it in m_known and publishes it as loading without another check.
    if (self) m_known[int(Which::embeddingModel)].insert(path, {{}, facts.embeddingLength});
  } catch (...) {
    error = currentErrorText();
  }
  if (!self) co_return false;
  if (!error.isEmpty()) {
    job->fail(error);
  } else {
    try {
      std::shared_ptr<KnowledgeController> knowledge = m_container.read(knowledgeControllerProvider);
      QCoro::Task<void> reembedding = knowledge->reembedKnowledgeBase(path, job);
      co_await std::move(reembedding);
    } catch (...) {
      // Reported on the job, which the state mirrors.
    }
  }
  if (!self) co_return false;
  // The connection belongs to the job and its lambda holds the job, so without the disconnect the
  // two would keep each other alive. The last mirror() call makes sure the final phase is in the
  // state before the job is let go.
  disconnect(following);
  mirror();
  m_reembed.reset();
  co_return job->state().phase == ReembedProgress::Phase::finished;
}

void ModelFilesNotifier::cancelReembedding() {
  if (m_reembed) m_reembed->cancel();
}

EmbedderDimensions ModelFilesNotifier::embedderDimensions() const {
  EmbedderDimensions dimensions = loadedEmbedderDimensions(m_container);
  // The status may describe a file that is only being picked, hence the comparison with the
  // setting. A length of 0 means the metadata gave none.
  const ModelFileStatus& chosen = state().embeddingModel;
  // Before (or without) a load, the file's metadata says what it will give.
  if (!dimensions.loaded && chosen.check == ModelFileStatus::Check::loads && chosen.vectorLength > 0 &&
      chosen.path == m_settings->state().embeddingModelPath)
    dimensions.loaded = chosen.vectorLength;
  return dimensions;
}

ModelFileLine ModelFilesNotifier::languageModelLine() const {
  return statusLine(m_settings->state().modelPath, state().languageModel);
}

ModelFileLine ModelFilesNotifier::embeddingModelLine() const {
  return statusLine(m_settings->state().embeddingModelPath, state().embeddingModel, state().wipeError);
}

// Any problem replaces the progress or success text: a chosen file that loads, after another pick
// was refused, shows only the refusal in the bad tone. Several problems go on lines of their own,
// in the order refusal, check error, extra error.
ModelFileLine ModelFilesNotifier::statusLine(const QString& chosenPath, const ModelFileStatus& model,
                                             const QString& extraError) {
  using Tone = ModelFileLine::Tone;
  QStringList problems;
  if (!model.refusal.isEmpty()) problems << model.refusal;
  ModelFileLine line;
  if (!chosenPath.isEmpty() && model.path == chosenPath) {
    switch (model.check) {
      case ModelFileStatus::Check::checking:
        line = {QStringLiteral("Checking the file ..."), Tone::muted};
        break;
      case ModelFileStatus::Check::loads:
        line = {QStringLiteral("✓ Found, loads"), Tone::good};
        break;
      case ModelFileStatus::Check::fails:
        problems << model.error;
        break;
      case ModelFileStatus::Check::none:
        break;
    }
  } else if (model.check == ModelFileStatus::Check::checking) {
    // Without a slash lastIndexOf gives -1, so the name starts at 0 and the whole path is shown.
    const QString name = model.path.mid(model.path.lastIndexOf(QLatin1Char('/')) + 1);
    line = {QStringLiteral("Checking %1 ...").arg(name), Tone::muted};
  }
  if (!extraError.isEmpty()) problems << extraError;
  if (!problems.isEmpty()) line = {problems.join(QLatin1Char('\n')), Tone::bad};
  return line;
}

// Returns the error text, empty when the file passed. A failure restores the earlier status here;
// on success the status is left at checking, so the caller has to end it with take() or settle().
QCoro::Task<QString> ModelFilesNotifier::examine(Which which, QString path, ModelFileStatus earlier) {
  QPointer<ModelFilesNotifier> self(this);
  publish(which, {ModelFileStatus::Check::checking, path, {}, {}});
  QCoro::Task<Known> probing = probe(which, path);
  const Known known = co_await std::move(probing);
  // Whatever the check found, nobody is left to take the file.
  if (!self) co_return QStringLiteral("The settings were closed.");
  m_known[int(which)].insert(path, known);
  if (!known.error.isEmpty()) {
    earlier.refusal = fileName(path) + QStringLiteral(" was not taken: ") + known.error;
    settle(which, earlier);
  }
  co_return known.error;
}

// Example: A is still being checked when B is picked. A's check then finishes, stores its result,
// but publishes nothing because the status shows B. If B is refused, A would stay at checking for
// good unless its result is fetched from m_known or its check started again. The first publish
// also hands the refusal to startCheck(), which reads it from the status.
void ModelFilesNotifier::settle(Which which, ModelFileStatus kept) {
  publish(which, kept);
  // The earlier file's own check may have finished (or been dropped) while
  // the pick was being checked: settle it again.
  if (kept.check != ModelFileStatus::Check::checking) return;
  const auto known = m_known[int(which)].constFind(kept.path);
  if (known == m_known[int(which)].constEnd()) {
    startCheck(which, kept.path);
  } else {
    publish(which, checkedStatus(kept.path, *known, kept.refusal));
    takeEngineError(which);
  }
}

void ModelFilesNotifier::take(Which which, const QString& path) {
  // Published before the setter, so that following the new path finds it
  // already checked.
  publish(which, checkedStatus(path, m_known[int(which)].value(path)));
  if (which == Which::languageModel)
    m_settings->setModelPath(path);
  else
    m_settings->setEmbeddingModelPath(path);
}

// A failure doesn't undo the choice of the model; its text is kept in the state, and a success
// clears an older one.
QCoro::Task<void> ModelFilesNotifier::emptyKnowledgeBase() {
  QPointer<ModelFilesNotifier> self(this);
  QString wipeError;
  try {
    std::shared_ptr<KnowledgeController> knowledge = m_container.read(knowledgeControllerProvider);
    QCoro::Task<void> wiping = knowledge->clearDatabase();
    co_await std::move(wiping);
  } catch (...) {
    wipeError = QStringLiteral("The knowledge base could not be emptied: ") + currentErrorText();
  }
  if (!self) co_return;
  ModelFilesState next = state();
  next.wipeError = wipeError;
  setState(next);
}

// The same file isn't enough: the stored vectors must fit it too. If the store holds vectors of
// length 384 and the file gives 768, the answer is false even for an identical path. An empty
// store or an unknown length (0) counts as fitting.
QCoro::Task<bool> ModelFilesNotifier::isCurrentEmbedder(QString current, QString picked, int vectorLength) {
  QPointer<ModelFilesNotifier> self(this);
  if (current != picked) {
    QCoro::Task<bool> comparing = sameContents(current, picked);
    const bool same = co_await std::move(comparing);
    if (!same || !self) co_return false;
  }
  try {
    auto opening = m_container.read(vectorStoreProvider)->future();
    std::shared_ptr<VectorStore> store = co_await std::move(opening);
    auto reading = store->vectorDimension();
    const std::optional<int> held = co_await std::move(reading);
    co_return !held || vectorLength == 0 || *held == vectorLength;
  } catch (...) {
    // A knowledge base that cannot be read has no vectors to keep in step.
    co_return true;
  }
}

QCoro::Task<bool> ModelFilesNotifier::sameContents(QString a, QString b) {
  QPointer<ModelFilesNotifier> self(this);
  const QFileInfo first(a), second(b);
  // Ordered from cheap to costly: links to one file are settled by their canonical path and
  // different sizes without reading, so only files of equal size are hashed.
  if (!first.isFile() || !second.isFile()) co_return false;
  if (first.canonicalFilePath() == second.canonicalFilePath()) co_return true;
  if (first.size() != second.size()) co_return false;
  try {
    QCoro::Task<QByteArray> hashingFirst = digestOf(a);
    const QByteArray digestA = co_await std::move(hashingFirst);
    if (!self) co_return false;
    QCoro::Task<QByteArray> hashingSecond = digestOf(b);
    const QByteArray digestB = co_await std::move(hashingSecond);
    co_return digestA == digestB;
  } catch (...) {
    // A file that cannot be read through is not known to be the same.
    co_return false;
  }
}

// Hashing reads the whole model file, so a digest is reused while size and modification time stay
// the same.
QCoro::Task<QByteArray> ModelFilesNotifier::digestOf(QString path) {
  QPointer<ModelFilesNotifier> self(this);
  const QFileInfo info(path);
  const auto cached = m_digests.constFind(path);
  if (cached != m_digests.constEnd() && cached->size == info.size() && cached->modified == info.lastModified())
    co_return cached->digest;
  QCoro::Task<QByteArray> hashing = modelFileDigest(path);
  const QByteArray digest = co_await std::move(hashing);
  if (self) m_digests.insert(path, {info.size(), info.lastModified(), digest});
  co_return digest;
}

void ModelFilesNotifier::clearLastReembedding() {
  if (state().reembedding.phase == ReembedProgress::Phase::none) return;
  ModelFilesState next = state();
  next.reembedding = {};
  setState(next);
}

ModelFileStatus ModelFilesNotifier::status(Which which) const {
  return which == Which::languageModel ? state().languageModel : state().embeddingModel;
}

// A failed file gets vector length 0 and no chat template, whatever the probe held.
ModelFileStatus ModelFilesNotifier::checkedStatus(const QString& path, const Known& known, const QString& refusal) const {
  return {known.error.isEmpty() ? ModelFileStatus::Check::loads : ModelFileStatus::Check::fails, path, known.error,
          refusal, known.error.isEmpty() ? known.vectorLength : 0, known.error.isEmpty() && known.hasChatTemplate};
}

// Replaces one role's status and leaves the rest of the state alone; an equal state is not set
// again, so listeners aren't woken for nothing.
void ModelFilesNotifier::publish(Which which, ModelFileStatus status) {
  ModelFilesState next = state();
  (which == Which::languageModel ? next.languageModel : next.embeddingModel) = std::move(status);
  if (next != state()) setState(next);
}

void ModelFilesNotifier::follow(Which which, const QString& path, bool force) {
  const ModelFileStatus current = status(which);
  // Two empty paths also count as settled, which leaves a role without a file alone.
  if (!force && current.path == path && (current.check != ModelFileStatus::Check::none || path.isEmpty())) return;
  if (path.isEmpty()) {
    publish(which, {});
    return;
  }
  const auto known = m_known[int(which)].constFind(path);
  if (known != m_known[int(which)].constEnd() && !force) {
    publish(which, checkedStatus(path, *known));
    takeEngineError(which);
    return;
  }
  startCheck(which, path);
}

// Uses no member of the notifier, so a check can run on after it is gone. Errors come back in the
// result instead of being thrown.
QCoro::Task<ModelFilesNotifier::Known> ModelFilesNotifier::probe(Which which, QString path) {
  Known known;
  try {
    QCoro::Task<ModelFileFacts> checking = checkModelFile(path, roleOf(int(which)));
    const ModelFileFacts facts = co_await std::move(checking);
    if (which == Which::embeddingModel) known.vectorLength = facts.embeddingLength;
    known.hasChatTemplate = facts.hasChatTemplate;
  } catch (...) {
    known.error = currentErrorText();
  }
  co_return known;
}

void ModelFilesNotifier::startCheck(Which which, const QString& path) {
  publish(which, {ModelFileStatus::Check::checking, path, {}, status(which).refusal});
  // Everything is passed as a parameter, not captured: the coroutine keeps copies of its
  // parameters, while captures would die with the temporary lambda at its first wait.
  detach(
      [](QPointer<ModelFilesNotifier> self, Which which, QString path) -> QCoro::Task<void> {
        QCoro::Task<Known> probing = probe(which, path);
        const Known known = co_await std::move(probing);
        if (!self) co_return;
        self->m_known[int(which)].insert(path, known);
        // With two checks of one path running, the first to finish publishes; the second finds the
        // status no longer at checking and only updates m_known.
        const ModelFileStatus current = self->status(which);
        // A newer pick or setting has taken over meanwhile.
        if (current.path != path || current.check != ModelFileStatus::Check::checking) co_return;
        self->publish(which, self->checkedStatus(path, known, current.refusal));
        self->takeEngineError(which);
      }(QPointer<ModelFilesNotifier>(this), which, path),
      this);
}

// Ignored while a check runs, which also covers a picked file that isn't in the settings yet;
// startCheck() calls this again after publishing its result.
void ModelFilesNotifier::takeEngineError(Which which) {
  const ModelFileStatus current = status(which);
  if (current.path.isEmpty() || current.check == ModelFileStatus::Check::checking) return;
  // Only an entry that exists speaks for the current settings: a change of
  // them releases it. Peeking never starts a load.
  std::optional<AsyncValue<bool>> outcome;
  // Generic because the two providers hold different types. A missing or still loading entry
  // leaves the outcome unset, and the status stays as the file check left it.
  auto settle = [&](const auto& entry) {
    if (!entry || entry->state().isLoading()) return;
    outcome = entry->state().hasError() ? AsyncValue<bool>::error(entry->state().error())
                                        : AsyncValue<bool>::data(std::make_shared<bool>(true));
  };
  if (which == Which::languageModel)
    settle(m_container.peek(aiEngineProvider));
  else
    settle(m_container.peek(embedderProvider));
  if (!outcome) return;
  // A file of the wrong kind may still load; the check's sentence stays.
  if (!outcome->hasError() && current.check == ModelFileStatus::Check::fails) return;
  ModelFileStatus next = current;
  next.check = outcome->hasError() ? ModelFileStatus::Check::fails : ModelFileStatus::Check::loads;
  next.error = outcome->error();
  publish(which, next);
}

const Provider<ModelFilesNotifier> modelFilesProvider("modelFilesProvider", [](Ref& ref) {
  return std::make_shared<ModelFilesNotifier>(ref.container());
});

}  // namespace vantrell
