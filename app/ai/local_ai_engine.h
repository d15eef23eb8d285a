#pragma once

#include "prompt_budget.h"
#include "prompt_formatter.h"

#include "settings/prompt_format.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

namespace vantrell {

// Ends a stream early from outside the loop that reads it (a Stop button).
// The stream then ends normally after the pieces already on their way, as if
// the model had finished there; a request before the stream starts ends it
// without any piece. One stop serves one stream. Used on one thread.
class GenerationStop {
 public:
  void request() {
    m_requested = true;
    if (auto notify = std::exchange(m_onRequest, {})) notify();
  }
  bool requested() const { return m_requested; }

  // For the engine: `notify` runs once, at the request (at once when it was
  // already requested).
  void onRequest(std::function<void()> notify) {
    if (m_requested) notify();
    else m_onRequest = std::move(notify);
  }

 private:
  bool m_requested = false;
  std::function<void()> m_onRequest;
};

// The named arguments of generateStream; any combination may be given
// (designated initializers), each omitted one keeps its default.
struct StreamOptions {
  QList<PromptTurn> history;
  double temperature = 0.7;
  double topP = 0.9;
  int topK = 40;
  double repeatPenalty = 1.1;
  // Lets the caller end the answer where it stands; none: only the consumer
  // leaving, the model or the window ends it.
  std::shared_ptr<GenerationStop> stop;
  // With autoFromModel: called before the first piece when the model's own
  // template failed on this conversation and chatML is written instead, with
  // the template's message.
  std::function<void(const QString& failure)> onTemplateFallback;
};

// The named arguments of generateText.
struct TextOptions {
  QList<PromptTurn> history;
  double topP = 0.9;
};

// The local text-generation engine as the rest of the system sees it:
// GgufTextEngine on a model file, or ServerTextEngine on an inference server;
// callers reach the loaded engine through aiEngineProvider.
class LocalAIEngine {
 public:
  virtual ~LocalAIEngine() = default;

  // Loads the model file with a context of `contextWindow` tokens. Fails with
  // the library's load error; nothing stays loaded then.
  virtual QCoro::Task<void> initialize(QString modelPath, int contextWindow) = 0;

  // A lazily started stream of text pieces: nothing happens until a consumer
  // iterates. A consumer that stops iterating (destroys the generator)
  // cancels the generation before its next token. Ends at the model's end of
  // generation, after 4096 new tokens, when the context is full, or at a
  // stop marker of the format (that piece is not delivered). Fails with
  // "Modell nicht initialisiert!" when no model is loaded.
  virtual QCoro::AsyncGenerator<QString> generateStream(QString prompt, PromptFormat format,
                                                        StreamOptions options = {}) = 0;

  // The whole answer of generateStream (top-k 40, repeat penalty 1.1), its
  // pieces joined and trimmed; built on generateStream, so an engine need
  // only stream.
  virtual QCoro::Task<QString> generateText(QString prompt, PromptFormat format, double temperature,
                                            TextOptions options = {});

  // The prompt and history to generate with so that the rendered prompt
  // leaves the answer its room in the context window (PromptBudget), counted
  // with the model's tokenizer. Fails with PromptTooLong when the question
  // does not fit even alone. An engine that cannot count keeps everything.
  virtual QCoro::Task<FittedPrompt> fitPrompt(PromptParts parts, PromptFormat format) {
    (void)format;
    co_return PromptBudget::keepAll(parts);
  }

  // Releases model, context and worker thread. A second call, or a call
  // before initialize, does nothing.
  virtual QCoro::Task<void> dispose() = 0;

 protected:
  // The stream options generateText generates with.
  static StreamOptions textSampling(double temperature, TextOptions options);
};

}  // namespace vantrell
