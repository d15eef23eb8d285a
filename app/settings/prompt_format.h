#pragma once

#include <QList>
#include <QString>

namespace vantrell {

// The chat templates, in their stored order: the settings keep the index.
enum class PromptFormat { chatML = 0, gemma = 1, llama3 = 2, mistral = 3 };

const QList<PromptFormat>& allPromptFormats();
// The enum name as written in code ("chatML"); the settings screen shows it upper-cased.
QString promptFormatName(PromptFormat format);
int promptFormatIndex(PromptFormat format);
// The template at a stored index; an index out of range gives the default (chatML).
PromptFormat promptFormatFromIndex(qint64 index);

}  // namespace vantrell
