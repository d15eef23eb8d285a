#pragma once

#include "model_slot.h"

#include "local_ai_engine.h"
#include "prompt_renderer.h"

#include <atomic>
#include <memory>

namespace vantrell {

class ModelWorker;

// LocalAIEngine over llama.cpp: one worker thread owns model and context;
// generations queue there in the order their consumers start listening, and
// each starts from an empty context. Used from one thread (the UI thread).
class GgufTextEngine : public LocalAIEngine {
 public:
  static constexpr int kMaxNewTokens = 4096;

  GgufTextEngine();
  // Stops the worker if dispose() was not awaited; blocks for at most the
  // token being computed.
  ~GgufTextEngine() override;

  QCoro::Task<void> initialize(QString modelPath, int contextWindow) override;
  QCoro::AsyncGenerator<QString> generateStream(QString prompt, PromptFormat format,
                                                StreamOptions options = {}) override;
  QCoro::Task<FittedPrompt> fitPrompt(PromptParts parts, PromptFormat format) override;
  QCoro::Task<void> dispose() override;

  // Tokens of `text` read as a whole prompt, as a generation counts them.
  QCoro::Task<int> countTokens(QString text);

  // The prompt exactly as a generation with these arguments would hand it to
  // the model, with its stop markers and how it was written. Needs a loaded
  // model for autoFromModel (before: as for a model without a template).
  RenderedPrompt renderPrompt(const QString& prompt, PromptFormat format, const QList<PromptTurn>& history = {}) const;
  // Whether the loaded model carries a chat template of its own.
  bool hasOwnTemplate() const;

  bool isLoaded() const;
  // Tokens sampled by this engine so far, over all generations. For
  // benchmarks, and to see that a cancelled generation really stopped.
  qint64 generatedTokenCount() const;

  // Shared with running streams, which may outlive a disposed engine.
  struct Slot : ModelSlot {
    // Shared with the jobs on the worker, which must not hold the slot: the
    // last owner of the worker has to be on this side, never the worker itself.
    std::shared_ptr<std::atomic<qint64>> generatedTokens = std::make_shared<std::atomic<qint64>>(0);
    // Read from the model file once it is loaded; null before.
    std::shared_ptr<const ModelPromptTemplate> promptTemplate;
  };

 private:
  std::shared_ptr<Slot> m_slot;
};

}  // namespace vantrell
