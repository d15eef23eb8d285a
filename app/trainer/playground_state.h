#pragma once

#include "ai/prompt_formatter.h"

#include <QList>
#include <QString>

#include <optional>

namespace vantrell {

// The agent playground: a persona with its own sampling, and a throw-away
// conversation ("user" / "assistant" turns). Immutable: a change makes a new record.
struct PlaygroundState {
  QString systemPrompt = QStringLiteral("Du bist ein hilfreicher KI-Assistent. Antworte kurz und präzise.");
  double temperature = 0.7;
  double topP = 0.9;
  QList<PromptTurn> messages;
  bool isGenerating = false;
  qint64 currentTokenCount = 0;

  struct Patch {
    std::optional<QString> systemPrompt;
    std::optional<double> temperature;
    std::optional<double> topP;
    std::optional<QList<PromptTurn>> messages;
    std::optional<bool> isGenerating;
    std::optional<qint64> currentTokenCount;
  };

  PlaygroundState copyWith(const Patch& p) const {
    return {p.systemPrompt.value_or(systemPrompt), p.temperature.value_or(temperature), p.topP.value_or(topP),
            p.messages.value_or(messages),         p.isGenerating.value_or(isGenerating),
            p.currentTokenCount.value_or(currentTokenCount)};
  }
};

}  // namespace vantrell
