#include "trainer_providers.h"

#include "playground_notifier.h"

#include "ai/ai_providers.h"
#include "ai/local_ai_engine.h"
#include "startup/service_container.h"

namespace vantrell {
namespace {

EngineSource loadedEngine(ServiceContainer& container) {
  return [&container]() -> std::shared_ptr<LocalAIEngine> {
    try {
      return container.read(aiEngineProvider)->valueOrNull();
    } catch (const std::exception&) {
      return nullptr;
    }
  };
}

}  // namespace

const Provider<PlaygroundNotifier> playgroundProvider("playgroundProvider", [](Ref& ref) {
  return std::make_shared<PlaygroundNotifier>(loadedEngine(ref.container()));
});

}  // namespace vantrell
