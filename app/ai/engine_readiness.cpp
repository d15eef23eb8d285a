/*
 * Boils the settings and the engine provider's entry down to one status, checked in a fixed order:
 * no model chosen, loading, failed, loaded. unavailableNotice() then words that status for the
 * user.
 */
#include "engine_readiness.h"

#include "ai_providers.h"
#include "local_ai_engine.h"

#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"

namespace vantrell {

EngineReadiness EngineReadiness::loadedOrLoading(std::shared_ptr<LocalAIEngine> engine) {
  if (!engine) return loading();
  return {Status::loaded, std::move(engine), QString()};
}

EngineReadiness EngineReadiness::of(ServiceContainer& services) {
  // Without a chosen model the entry fails at once; that is no load error.
  if (!services.read(settingsProvider)->state().hasLanguageModel()) return noModel();
  auto entry = services.read(aiEngineProvider);
  const auto& state = entry->state();
  if (state.isLoading()) return loading();
  if (state.hasError()) return failed(state.error());
  // An entry that is neither loading nor failed may still give null; that counts as loading, so a
  // loaded status from here comes with an engine.
  return loadedOrLoading(entry->valueOrNull());
}

QString EngineReadiness::unavailableNotice(const QString& loadingNotice) const {
  switch (status) {
    case Status::noModel:
      return kNoModelNotice;
    case Status::loading:
      return loadingNotice;
    case Status::failed:
      return kFailedPrefix + error;
    case Status::loaded:
      break;
  }
  return QString();
}

}  // namespace vantrell
