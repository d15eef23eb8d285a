#pragma once

#include <QList>
#include <QString>

namespace vantrell {

// The chat templates, in their stored order: the settings keep the index.
// autoFromModel is the template stored in the loaded model file itself.
enum class PromptFormat { chatML = 0, gemma = 1, llama3 = 2, mistral = 3, autoFromModel = 4 };

const QList<PromptFormat>& allPromptFormats();
// The enum name as written in code ("chatML", "autoFromModel").
QString promptFormatName(PromptFormat format);
// What the settings screen shows: the fixed templates' names upper-cased
// ("CHATML"), and "AUTO (FROM THE MODEL)" for the model's own.
QString promptFormatLabel(PromptFormat format);
int promptFormatIndex(PromptFormat format);
// The template at a stored index; an index out of range gives the default (chatML).
PromptFormat promptFormatFromIndex(qint64 index);

// The format for the callers that do not follow the chosen template but
// write chatML: they follow the model's own template when the settings ask
// for it, as it is the one format that fits every model that has one.
PromptFormat formatForChatMLCallers(PromptFormat configured);

}  // namespace vantrell
