#include "trainer_providers.h"

#include "dataset_builder_notifier.h"
#include "playground_notifier.h"
#include "rag_tuner_notifier.h"

#include "knowledge/knowledge_providers.h"
#include "knowledge/vector_store.h"

#include "ai/ai_providers.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"
#include "ai/local_ai_engine.h"
#include "core/service_container.h"

namespace vantrell {
namespace {

EngineSource loadedEngine(ServiceContainer& container) {
  // Captures the container by reference, so the container must outlive each function made here.
  return [&container]() -> std::shared_ptr<LocalAIEngine> {
    try {
      return container.read(aiEngineProvider)->valueOrNull();
    } catch (const std::exception&) {
      // A failing read counts as no engine, which is the null that EngineSource promises.
      return nullptr;
    }
  };
}

// chatML, or the model's own template when the settings choose it. A
// container without settings (tests that only preset an engine) writes chatML.
FormatSource chatMLUnlessAuto(ServiceContainer& container) {
  return [&container] {
    try {
      return formatForChatMLCallers(container.read(settingsProvider)->state().promptFormat);
    } catch (const std::exception&) {
      return PromptFormat::chatML;
    }
  };
}

// The chunk texts of one bookshelf in store order; nothing while the store is
// still opening.
QCoro::Task<std::optional<QStringList>> collectionChunks(ServiceContainer* container, qint64 collectionId) {
  const std::shared_ptr<VectorStore> store = container->read(vectorStoreProvider)->valueOrNull();
  if (!store) co_return std::nullopt;
  QCoro::Task<QStringList> loading = store->chunkTextsOfCollection(collectionId);
  co_return co_await std::move(loading);
}

}  // namespace

const Provider<RagTunerNotifier> ragTunerProvider(
    "ragTunerProvider", [](Ref& ref) { return std::make_shared<RagTunerNotifier>(ref.container()); });

const Provider<DatasetBuilderNotifier> datasetBuilderProvider("datasetBuilderProvider", [](Ref& ref) {
  ServiceContainer* container = &ref.container();
  return std::make_shared<DatasetBuilderNotifier>(
      [container](qint64 collectionId) { return collectionChunks(container, collectionId); }, loadedEngine(*container),
      chatMLUnlessAuto(*container));
});

const Provider<PlaygroundNotifier> playgroundProvider("playgroundProvider", [](Ref& ref) {
  return std::make_shared<PlaygroundNotifier>(loadedEngine(ref.container()), chatMLUnlessAuto(ref.container()));
});

}  // namespace vantrell
