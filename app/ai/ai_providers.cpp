#include "ai_providers.h"

#include "gguf_embedder.h"
#include "gguf_text_engine.h"

#include "core/app_error.h"
#include "core/detach.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"

namespace vantrell {
namespace {

QCoro::Task<std::shared_ptr<LocalAIEngine>> loadEngine(QString modelPath, qint64 contextWindow) {
  if (modelPath.isEmpty()) throw AppError(QStringLiteral("Please select a model in the settings."));
  auto engine = std::make_shared<GgufTextEngine>();
  co_await engine->initialize(modelPath, int(contextWindow));
  co_return engine;
}

QCoro::Task<std::shared_ptr<Embedder>> loadEmbedder(QString modelPath) {
  if (modelPath.isEmpty()) throw AppError(QStringLiteral("Please select a GGUF embedding model in the settings."));
  auto embedder = std::make_shared<GgufEmbedder>();
  co_await embedder->initialize(modelPath);
  co_return embedder;
}

}  // namespace

// Release actions cannot wait: dispose stops the worker at once (a running
// generation ends before its next token) and frees the model on the worker
// while the new value may already be loading.
const AsyncProvider<LocalAIEngine> aiEngineProvider = makeAsyncProvider<LocalAIEngine>(
    "aiEngineProvider",
    [](Ref& ref) {
      const SettingsState settings = ref.watch(settingsProvider)->state();
      return loadEngine(settings.modelPath, settings.contextWindow);
    },
    [](LocalAIEngine& engine) { detach(engine.dispose()); });

const AsyncProvider<Embedder> embedderProvider = makeAsyncProvider<Embedder>(
    "embedderProvider",
    [](Ref& ref) { return loadEmbedder(ref.watch(settingsProvider)->state().embeddingModelPath); },
    [](Embedder& embedder) { detach(embedder.dispose()); });

}  // namespace vantrell
