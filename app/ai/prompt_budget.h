#pragma once

#include "prompt_formatter.h"
#include "prompt_renderer.h"

#include "core/app_error.h"
#include "settings/prompt_format.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace vantrell {

// What a prompt is made of, for fitting it into the model's context window.
// The question (with the system turns) is never cut; retrieved excerpts and
// earlier turns are taken while they fit.
struct PromptParts {
  // Leading turns every prompt keeps: a persona, rules.
  QList<PromptTurn> system;
  // The conversation before the answer, oldest first. The newest turns that
  // fit are kept, each whole; everything older than the first that does not
  // fit is dropped, so the model never sees a conversation with a hole in it.
  QList<PromptTurn> turns;
  // The prompt when no excerpt is kept.
  QString question;
  // Retrieved excerpts, best first. The best that fit are kept (as a prefix,
  // so their numbering stays); with k kept the prompt is
  // excerptsBefore + the first k excerpts + excerptsAfter (which holds the question).
  QStringList excerpts;
  QString excerptsBefore;
  QString excerptsAfter;
};

// A prompt that fits: hand prompt and history to the engine as they are.
struct FittedPrompt {
  QString prompt;
  QList<PromptTurn> history;  // the system turns, then the kept turns
  int keptTurns = 0;          // the newest parts.turns
  int keptExcerpts = 0;       // the first parts.excerpts
  int promptTokens = 0;       // of the whole rendered prompt; 0 when not counted
  int limit = 0;              // tokens the prompt may take; 0 when not counted
};

// The question does not fit even alone. Its message is the sentence to show
// the user as it stands.
class PromptTooLong : public AppError {
 public:
  PromptTooLong(int tokens, int room);
  int tokens() const { return m_tokens; }  // of the question itself
  int room() const { return m_room; }      // what the window leaves for it

 private:
  int m_tokens;
  int m_room;
};

// The one rule for what of a conversation reaches the model, used by the chat,
// the quick chat and the agent playground alike.
//
// The window holds the prompt and the answer, so the prompt may take the
// window less a reserve for the answer: a quarter of the window, but never
// more than 1024 tokens (512 tokens leave 128 for the answer, 4096 leave
// 1024, a 32768 window leaves 1024 too: a long answer needs no more than
// that, and the rest of a large window is better spent on the conversation).
//
// Then, in this order: the system turns and the question always (when they
// alone do not fit, PromptTooLong); the best excerpts while they fit; the
// newest turns while they fit. The count is the model's own tokenizer over
// the prompt exactly as the engine renders it.
class PromptBudget {
 public:
  static constexpr int kMaxAnswerReserve = 1024;

  // Tokens of `text` read as a whole prompt by the model's tokenizer (template
  // markers as its special tokens, the begin-of-text token included).
  using TokenCounter = std::function<int(const QString& text)>;

  static int answerReserve(int contextWindow);
  static int promptLimit(int contextWindow) { return contextWindow - answerReserve(contextWindow); }

  static FittedPrompt fit(const PromptParts& parts, PromptFormat format, int contextWindow, const TokenCounter& count);
  // The same, for prompts written by `renderer` (a model's own template).
  static FittedPrompt fit(const PromptParts& parts, const PromptRenderer& renderer, int contextWindow,
                          const TokenCounter& count);

  // Everything, uncounted: for engines that cannot count tokens.
  static FittedPrompt keepAll(const PromptParts& parts);

  // The prompt and history for the first `excerpts` excerpts and the newest `turns` turns.
  static FittedPrompt take(const PromptParts& parts, int excerpts, int turns);
};

}  // namespace vantrell
