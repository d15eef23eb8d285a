/*
 * Converts chat templates to their names and stored indexes, and back.
 */
#include "prompt_format.h"

namespace vantrell {

const QList<PromptFormat>& allPromptFormats() {
  // The order must follow the enum's values, because a stored index is looked up by position here.
  static const QList<PromptFormat> all = {PromptFormat::chatML, PromptFormat::gemma, PromptFormat::llama3,
                                          PromptFormat::mistral};
  return all;
}

QString promptFormatName(PromptFormat format) {
  switch (format) {
    case PromptFormat::chatML: return QStringLiteral("chatML");
    case PromptFormat::gemma: return QStringLiteral("gemma");
    case PromptFormat::llama3: return QStringLiteral("llama3");
    case PromptFormat::mistral: return QStringLiteral("mistral");
  }
  return QStringLiteral("chatML");
}

int promptFormatIndex(PromptFormat format) { return static_cast<int>(format); }

PromptFormat promptFormatFromIndex(qint64 index) {
  // The range is checked before narrowing to int; otherwise 4294967297 could wrap to 1 and select
  // gemma.
  if (index < 0 || index >= allPromptFormats().size()) return PromptFormat::chatML;
  return allPromptFormats().at(static_cast<int>(index));
}

}  // namespace vantrell
