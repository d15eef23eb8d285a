#include "prompt_budget.h"

#include <algorithm>

namespace vantrell {

namespace {

QString tooLongSentence(int tokens, int room) {
  return QStringLiteral(
             "This message is too long for the model's context window (%1 tokens; at most %2 fit). "
             "Shorten it or raise the context window in System Settings.")
      .arg(tokens)
      .arg(room);
}

// A turn counted alone can differ from the same turn inside the prompt by a
// token or two where its text meets its neighbours'. A next turn whose own
// count is within this of the room left is worth an exact count.
constexpr int kJoinSlack = 4;

}  // namespace

PromptTooLong::PromptTooLong(int tokens, int room)
    : AppError(tooLongSentence(tokens, room)), m_tokens(tokens), m_room(room) {}

int PromptBudget::answerReserve(int contextWindow) {
  return std::min(std::max(contextWindow, 0) / 4, kMaxAnswerReserve);
}

FittedPrompt PromptBudget::take(const PromptParts& parts, int excerpts, int turns) {
  FittedPrompt fitted;
  fitted.keptExcerpts = excerpts;
  fitted.keptTurns = turns;
  if (excerpts > 0)
    fitted.prompt = parts.excerptsBefore + parts.excerpts.mid(0, excerpts).join(QString()) + parts.excerptsAfter;
  else
    fitted.prompt = parts.question;
  fitted.history = parts.system;
  fitted.history.append(parts.turns.mid(parts.turns.size() - turns));
  return fitted;
}

FittedPrompt PromptBudget::keepAll(const PromptParts& parts) {
  return take(parts, int(parts.excerpts.size()), int(parts.turns.size()));
}

FittedPrompt PromptBudget::fit(const PromptParts& parts, PromptFormat format, int contextWindow,
                               const TokenCounter& count) {
  const PromptRenderer renderer(format, nullptr);
  return fit(parts, renderer, contextWindow, count);
}

FittedPrompt PromptBudget::fit(const PromptParts& parts, const PromptRenderer& renderer, int contextWindow,
                               const TokenCounter& count) {
  const int limit = promptLimit(contextWindow);
  const int excerptCount = int(parts.excerpts.size());
  const int turnCount = int(parts.turns.size());
  auto tokensOf = [&](int excerpts, int turns) {
    const FittedPrompt candidate = take(parts, excerpts, turns);
    return count(renderer.format(candidate.prompt, candidate.history));
  };
  // What the begin-of-text token adds to every count: a part counted alone
  // carries it once more than it does inside the prompt.
  const int empty = count(QString());

  int used = tokensOf(0, 0);
  if (used > limit) {
    const int question = std::max(count(parts.question) - empty, 0);
    throw PromptTooLong(question, std::max(limit - (used - question), 0));
  }

  // Excerpts first: they were found for this very question.
  int excerpts = 0;
  while (excerpts < excerptCount) {
    const int next = tokensOf(excerpts + 1, 0);
    if (next > limit) break;
    ++excerpts;
    used = next;
  }

  // Then turns, newest first, by their own counts: each turn is tokenized
  // once, and a long history costs no more than the window it fills.
  QList<int> costs;  // of the newest turns, newest first, as far as counted
  auto costOf = [&](int newest) {
    while (costs.size() <= newest)
      costs.append(count(renderer.formatTurn(parts.turns[turnCount - 1 - int(costs.size())])) - empty);
    return costs[newest];
  };
  int turns = 0;
  for (int estimate = used; turns < turnCount && estimate + costOf(turns) <= limit; ++turns) estimate += costOf(turns);

  // The exact count of the whole prompt decides.
  int exact = tokensOf(excerpts, turns);
  while (turns > 0 && exact > limit) exact = tokensOf(excerpts, --turns);
  while (turns < turnCount && costOf(turns) <= limit - exact + kJoinSlack) {
    const int grown = tokensOf(excerpts, turns + 1);
    if (grown > limit) break;
    exact = grown;
    ++turns;
  }

  FittedPrompt fitted = take(parts, excerpts, turns);
  fitted.promptTokens = exact;
  fitted.limit = limit;
  return fitted;
}

}  // namespace vantrell
