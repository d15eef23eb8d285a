#pragma once

#include "core/provider.h"

namespace vantrell {

class PlaygroundNotifier;
class RagTunerNotifier;
class DatasetBuilderNotifier;

// The agent playground; lives as long as the main window. It asks for the
// engine at each send, so an engine reload never resets the conversation.
extern const Provider<PlaygroundNotifier> playgroundProvider;

// The retrieval tuner; takes embedder and vector store only when loaded.
extern const Provider<RagTunerNotifier> ragTunerProvider;

// The dataset builder; lives as long as the main window, so a run goes on
// while the user looks at other screens.
extern const Provider<DatasetBuilderNotifier> datasetBuilderProvider;

}  // namespace vantrell
