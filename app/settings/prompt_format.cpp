/*
 * Converts a prompt format to its names and to and from its stored index. Saving uses the enum's
 * number while loading uses the position in the list, so the two must stay in the same order.
 */
#include "prompt_format.h"

namespace vantrell {

const QList<PromptFormat>& allPromptFormats() {
  static const QList<PromptFormat> all = {PromptFormat::chatML, PromptFormat::gemma, PromptFormat::llama3,
                                          PromptFormat::mistral, PromptFormat::autoFromModel};
  return all;
}

QString promptFormatName(PromptFormat format) {
  switch (format) {
    case PromptFormat::chatML: return QStringLiteral("chatML");
    case PromptFormat::gemma: return QStringLiteral("gemma");
    case PromptFormat::llama3: return QStringLiteral("llama3");
    case PromptFormat::mistral: return QStringLiteral("mistral");
    case PromptFormat::autoFromModel: return QStringLiteral("autoFromModel");
  }
  return QStringLiteral("chatML");
}

QString promptFormatLabel(PromptFormat format) {
  if (format == PromptFormat::autoFromModel) return QStringLiteral("AUTO (FROM THE MODEL)");
  return promptFormatName(format).toUpper();
}

int promptFormatIndex(PromptFormat format) { return static_cast<int>(format); }

PromptFormat promptFormatFromIndex(qint64 index) {
  // The range is checked on the 64-bit value, before the cast to int could turn a huge index into
  // a valid one. Index 2 gives llama3; 5 and -1 give chatML.
  if (index < 0 || index >= allPromptFormats().size()) return PromptFormat::chatML;
  return allPromptFormats().at(static_cast<int>(index));
}

PromptFormat formatForChatMLCallers(PromptFormat configured) {
  return configured == PromptFormat::autoFromModel ? PromptFormat::autoFromModel : PromptFormat::chatML;
}

}  // namespace vantrell
