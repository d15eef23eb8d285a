/*
 * Holds a throw-away conversation with the local model and keeps persona, sampling, turns and size
 * estimate in one state record. Changes go through publish, which recounts the tokens, so the
 * count matches the text it is published with. sendMessage publishes the user's turn, asks for the
 * engine, lets it fit the history and awaits the answer. appendReply then closes the exchange,
 * also when there is no engine or it throws.
 */
#include "playground_notifier.h"

#include "ai/local_ai_engine.h"
#include "core/app_error.h"

#include <QPointer>

#include <cmath>

namespace vantrell {

PlaygroundNotifier::PlaygroundNotifier(EngineSource engine, FormatSource format)
    : StateNotifier<PlaygroundState>({}), m_engine(std::move(engine)), m_format(std::move(format)) {
  publish({});
}

// For example, 10 UTF-16 units give 2.5 and so 3 tokens; 9 units give 2.25 and so 2.
qint64 PlaygroundNotifier::estimateTokens(const QString& systemPrompt, const QList<PromptTurn>& messages) {
  qint64 length = systemPrompt.size();
  for (const PromptTurn& m : messages) length += m.content.size();
  // A quarter of an integer is exact in binary; llround rounds halves away from zero.
  return std::llround(double(length) / 4.0);
}

void PlaygroundNotifier::publish(const PlaygroundState::Patch& patch) {
  PlaygroundState next = state().copyWith(patch);
  next.currentTokenCount = estimateTokens(next.systemPrompt, next.messages);
  setState(std::move(next));
}

void PlaygroundNotifier::appendReply(const QString& reply) {
  QList<PromptTurn> messages = state().messages;
  messages.append({QStringLiteral("assistant"), reply});
  publish({.messages = std::move(messages), .isGenerating = false});
}

QCoro::Task<void> PlaygroundNotifier::sendMessage(QString text) {
  const QString prompt = text.trimmed();
  if (prompt.isEmpty() || state().isGenerating) co_return;
  QPointer<PlaygroundNotifier> self(this);

  QList<PromptTurn> messages = state().messages;
  messages.append({QStringLiteral("user"), prompt});
  // Set before the first suspension: from here the guard above refuses a second send until
  // appendReply clears the flag.
  publish({.messages = messages, .isGenerating = true});

  std::shared_ptr<LocalAIEngine> engine = m_engine ? m_engine() : nullptr;
  if (!engine) {
    appendReply(QStringLiteral("System: AI Engine not loaded."));
    co_return;
  }

  // The history already ends with the new message; the prompt repeats it.
  // The persona always goes along; of the conversation, the newest turns
  // that fit (the same rule as the chat's).
  PromptParts parts;
  parts.system = {{QStringLiteral("system"), state().systemPrompt}};
  parts.turns = messages;
  parts.question = prompt;
  // The sampling is copied before the first co_await, so a change made during the run applies to
  // the next send.
  const double temperature = state().temperature;
  const double topP = state().topP;
  const PromptFormat format = formatFrom(m_format);
  QString reply;
  try {
    QCoro::Task<FittedPrompt> fitting = engine->fitPrompt(std::move(parts), format);
    const FittedPrompt fitted = co_await std::move(fitting);
    QCoro::Task<QString> generating =
        engine->generateText(fitted.prompt, format, temperature, {.history = fitted.history, .topP = topP});
    reply = co_await std::move(generating);
  } catch (const PromptTooLong& refused) {
    reply = refused.message();
  } catch (const std::exception& e) {
    reply = QStringLiteral("Error during Generation: ") + errorText(e);
  }
  // The notifier may be destroyed while the engine works; the reply is then dropped.
  if (self) appendReply(reply);
}

// An explicit empty list, since an unset field in a patch keeps the old value.
void PlaygroundNotifier::clearChat() { publish({.messages = QList<PromptTurn>()}); }

void PlaygroundNotifier::updateSettings(std::optional<QString> systemPrompt, std::optional<double> temperature,
                                        std::optional<double> topP) {
  publish({.systemPrompt = std::move(systemPrompt), .temperature = temperature, .topP = topP});
}

}  // namespace vantrell
