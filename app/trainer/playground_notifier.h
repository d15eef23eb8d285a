#pragma once

#include "engine_source.h"
#include "playground_state.h"

#include "core/notifier.h"

#include <optional>

#include <qcoro/qcorotask.h>

namespace vantrell {

// The agent playground's state: persona, sampling, conversation and a running
// estimate of its size in tokens (about four UTF-16 units per token).
class PlaygroundNotifier : public StateNotifier<PlaygroundState> {
 public:
  explicit PlaygroundNotifier(EngineSource engine, FormatSource format = {});

  // The estimate for a system prompt and conversation: total length ÷ 4,
  // rounded to the nearest integer, halves away from zero.
  static qint64 estimateTokens(const QString& systemPrompt, const QList<PromptTurn>& messages);

  // One exchange; a blank text, or a send while a reply runs, does nothing.
  QCoro::Task<void> sendMessage(QString text);
  void clearChat();
  void updateSettings(std::optional<QString> systemPrompt, std::optional<double> temperature = std::nullopt,
                      std::optional<double> topP = std::nullopt);

 private:
  void publish(const PlaygroundState::Patch& patch);
  void appendReply(const QString& reply);

  EngineSource m_engine;
  FormatSource m_format;
};

}  // namespace vantrell
