#pragma once

#include <QtGlobal>

#include <optional>

namespace vantrell {

class ServiceContainer;

// The loaded embedding model's vector length beside the embedderDimension
// preference that the settings store, so that the settings screen can warn
// when the two differ (the preference is only what the user was told, the
// model decides what the knowledge base gets).
struct EmbedderDimensions {
  // The loaded embedder's length; none while no embedder is loaded.
  std::optional<int> loaded;
  // The stored embedderDimension preference.
  qint64 preference = 0;

  bool differ() const { return loaded && *loaded != preference; }
};

// Reads both now (the settings record is read, as everywhere). Takes the embedder only when it is already loaded; never
// starts a load.
EmbedderDimensions loadedEmbedderDimensions(ServiceContainer& container);

}  // namespace vantrell
