#pragma once

namespace vantrell {

// The loaded local text-generation engine as the rest of the system sees it.
// Only its identity is needed so far (the execution engine carries it for the
// AI nodes); the generation operations are added with the engine itself.
class LocalAIEngine {
 public:
  virtual ~LocalAIEngine() = default;
};

}  // namespace vantrell
