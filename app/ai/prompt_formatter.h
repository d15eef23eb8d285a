#pragma once

#include "settings/prompt_format.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace vantrell {

// One earlier turn of a conversation. Roles reach the formatter as they are
// stored ("user", "ai", "system", "assistant"); only gemma maps them.
struct PromptTurn {
  QString role;
  QString content;
};

// Renders a prompt with its history into a chat template. Role, content and
// prompt are inserted exactly as they stand: markers inside them are not escaped.
// The model's own template needs the model: PromptRenderer renders it, and
// here autoFromModel stands for what it falls back to, chatML.
class PromptFormatter {
 public:
  static QString format(const QString& prompt, const QList<PromptTurn>& history, PromptFormat format);
  // The block one history entry adds to format()'s result: the whole prompt
  // is an opening, these blocks in order, and the closing with the prompt.
  static QString formatTurn(const PromptTurn& turn, PromptFormat format);
  // The two markers that end a turn in the template.
  static QStringList getStopTokens(PromptFormat format);
};

}  // namespace vantrell
