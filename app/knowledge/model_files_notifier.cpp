#include "model_files_notifier.h"

#include "knowledge_controller.h"
#include "knowledge_providers.h"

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

namespace vantrell {
namespace {

QString fileName(const QString& path) { return QFileInfo(path).fileName(); }

}  // namespace

ModelFilesNotifier::ModelFilesNotifier(ServiceContainer& container)
    : StateNotifier<ModelFilesState>({}), m_container(container), m_settings(container.read(settingsProvider)) {
  connect(m_settings.get(), &NotifierBase::changed, this, [this] {
    follow(Which::languageModel, m_settings->state().modelPath);
    follow(Which::embeddingModel, m_settings->state().embeddingModelPath);
  });
  m_container.listen(aiEngineProvider, this, [this] { takeEngineError(Which::languageModel); });
  m_container.listen(embedderProvider, this, [this] { takeEngineError(Which::embeddingModel); });
  follow(Which::languageModel, m_settings->state().modelPath);
  follow(Which::embeddingModel, m_settings->state().embeddingModelPath);
}

void ModelFilesNotifier::recheck() {
  m_known.clear();
  follow(Which::languageModel, m_settings->state().modelPath, true);
  follow(Which::embeddingModel, m_settings->state().embeddingModelPath, true);
}

bool ModelFilesNotifier::embedderChangeNeedsConfirmation() const {
  return !m_settings->state().embeddingModelPath.isEmpty();
}

QCoro::Task<bool> ModelFilesNotifier::chooseLanguageModel(QString path) {
  QCoro::Task<bool> choosing = choose(Which::languageModel, path);
  co_return co_await std::move(choosing);
}

QCoro::Task<bool> ModelFilesNotifier::chooseEmbeddingModel(QString path) {
  QPointer<ModelFilesNotifier> self(this);
  QCoro::Task<bool> choosing = choose(Which::embeddingModel, path);
  const bool taken = co_await std::move(choosing);
  if (!taken || !self) co_return taken;
  QString wipeError;
  try {
    std::shared_ptr<KnowledgeController> knowledge = m_container.read(knowledgeControllerProvider);
    QCoro::Task<void> wiping = knowledge->clearDatabase();
    co_await std::move(wiping);
  } catch (...) {
    wipeError = QStringLiteral("The knowledge base could not be emptied: ") + currentErrorText();
  }
  if (!self) co_return true;
  ModelFilesState next = state();
  next.wipeError = wipeError;
  setState(next);
  co_return true;
}

QCoro::Task<bool> ModelFilesNotifier::choose(Which which, QString path) {
  QPointer<ModelFilesNotifier> self(this);
  const ModelFileStatus earlier = status(which);
  publish(which, {ModelFileStatus::Check::checking, path, {}, {}});
  QString error;
  try {
    QCoro::Task<void> checking = checkModelFile(path);
    co_await std::move(checking);
  } catch (...) {
    error = currentErrorText();
  }
  if (!self) co_return false;
  m_known.insert(path, error);
  if (!error.isEmpty()) {
    ModelFileStatus kept = earlier;
    kept.refusal = fileName(path) + QStringLiteral(" was not taken: ") + error;
    publish(which, kept);
    // The earlier file's own check may have finished (or been dropped) while
    // the pick was being checked: settle it again.
    if (kept.check == ModelFileStatus::Check::checking) {
      const auto known = m_known.constFind(kept.path);
      if (known == m_known.constEnd()) {
        startCheck(which, kept.path);
      } else {
        kept.check = known->isEmpty() ? ModelFileStatus::Check::loads : ModelFileStatus::Check::fails;
        kept.error = *known;
        publish(which, kept);
        takeEngineError(which);
      }
    }
    co_return false;
  }
  // Published before the setter, so that following the new path finds it
  // already checked.
  publish(which, {ModelFileStatus::Check::loads, path, {}, {}});
  if (which == Which::languageModel)
    m_settings->setModelPath(path);
  else
    m_settings->setEmbeddingModelPath(path);
  co_return true;
}

ModelFileStatus ModelFilesNotifier::status(Which which) const {
  return which == Which::languageModel ? state().languageModel : state().embeddingModel;
}

void ModelFilesNotifier::publish(Which which, ModelFileStatus status) {
  ModelFilesState next = state();
  (which == Which::languageModel ? next.languageModel : next.embeddingModel) = std::move(status);
  if (next != state()) setState(next);
}

void ModelFilesNotifier::follow(Which which, const QString& path, bool force) {
  const ModelFileStatus current = status(which);
  if (!force && current.path == path && (current.check != ModelFileStatus::Check::none || path.isEmpty())) return;
  if (path.isEmpty()) {
    publish(which, {});
    return;
  }
  const auto known = m_known.constFind(path);
  if (known != m_known.constEnd() && !force) {
    publish(which, {known->isEmpty() ? ModelFileStatus::Check::loads : ModelFileStatus::Check::fails, path, *known, {}});
    takeEngineError(which);
    return;
  }
  startCheck(which, path);
}

void ModelFilesNotifier::startCheck(Which which, const QString& path) {
  publish(which, {ModelFileStatus::Check::checking, path, {}, status(which).refusal});
  detach(
      [](QPointer<ModelFilesNotifier> self, Which which, QString path) -> QCoro::Task<void> {
        QString error;
        try {
          QCoro::Task<void> checking = checkModelFile(path);
          co_await std::move(checking);
        } catch (...) {
          error = currentErrorText();
        }
        if (!self) co_return;
        self->m_known.insert(path, error);
        const ModelFileStatus current = self->status(which);
        // A newer pick or setting has taken over meanwhile.
        if (current.path != path || current.check != ModelFileStatus::Check::checking) co_return;
        self->publish(which, {error.isEmpty() ? ModelFileStatus::Check::loads : ModelFileStatus::Check::fails, path,
                              error, current.refusal});
        self->takeEngineError(which);
      }(QPointer<ModelFilesNotifier>(this), which, path),
      this);
}

void ModelFilesNotifier::takeEngineError(Which which) {
  const ModelFileStatus current = status(which);
  if (current.path.isEmpty() || current.check == ModelFileStatus::Check::checking) return;
  // Only an entry that exists speaks for the current settings: a change of
  // them releases it. Peeking never starts a load.
  std::optional<AsyncValue<bool>> outcome;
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
  ModelFileStatus next = current;
  next.check = outcome->hasError() ? ModelFileStatus::Check::fails : ModelFileStatus::Check::loads;
  next.error = outcome->error();
  publish(which, next);
}

const Provider<ModelFilesNotifier> modelFilesProvider("modelFilesProvider", [](Ref& ref) {
  return std::make_shared<ModelFilesNotifier>(ref.container());
});

}  // namespace vantrell
