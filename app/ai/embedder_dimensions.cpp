/*
 * Puts the stored preference beside the length reported by an embedder found through peek. A
 * missing entry, an unfinished load or a reported length of 0 leaves loaded empty, so differ()
 * stays false.
 */
#include "embedder_dimensions.h"

#include "ai_providers.h"
#include "embedder.h"

#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"

namespace vantrell {

EmbedderDimensions loadedEmbedderDimensions(ServiceContainer& container) {
  EmbedderDimensions out;
  out.preference = container.read(settingsProvider)->state().embedderDimension;
  if (auto entry = container.peek(embedderProvider))
    if (auto embedder = entry->valueOrNull())
      if (embedder->embeddingLength() > 0) out.loaded = embedder->embeddingLength();
  return out;
}

}  // namespace vantrell
