#pragma once

#include <memory>

namespace vantrell {

class ModelWorker;

// What an engine or embedder shares with its running requests, which may
// outlive it: the worker from the start of a load until unload, and whether
// the load has finished. Loaded and emptied by loadIntoSlot / unloadSlot.
struct ModelSlot {
  std::shared_ptr<ModelWorker> worker;
  bool ready = false;
};

}  // namespace vantrell
