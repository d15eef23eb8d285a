/*
 * Builds the whole-answer call on top of the stream: the caller's options are translated for
 * generateStream, and the pieces it yields are gathered into one trimmed string.
 */
#include "local_ai_engine.h"

#include <utility>

namespace vantrell {

StreamOptions LocalAIEngine::textSampling(double temperature, TextOptions options) {
  return {.history = std::move(options.history),
          .temperature = temperature,
          .topP = options.topP,
          .topK = 40,
          .repeatPenalty = 1.1};
}

QCoro::Task<QString> LocalAIEngine::generateText(QString prompt, PromptFormat format, double temperature,
                                                 TextOptions options) {
  auto pieces = generateStream(std::move(prompt), format, textSampling(temperature, std::move(options)));
  QString text;
  // A failure of the stream surfaces at one of these awaits, and the text gathered so far is lost
  // with it.
  for (auto it = co_await pieces.begin(); it != pieces.end(); co_await ++it) text += *it;
  co_return text.trimmed();
}

}  // namespace vantrell
