/*
 * Renders a conversation as one string in the chosen template: the earlier turns in order, then
 * the prompt as a user turn. The chatML, gemma and llama3 branches finish by opening the model's
 * turn, and mistral ends on its closing instruction marker, so that what the model writes next is
 * the answer.
 */
#include "prompt_formatter.h"

namespace vantrell {

QString PromptFormatter::format(const QString& prompt, const QList<PromptTurn>& history, PromptFormat format) {
  QString out;
  switch (format) {
    case PromptFormat::chatML:
      for (const PromptTurn& t : history)
        out += QStringLiteral("<|") + t.role + QStringLiteral("|>\n") + t.content + QStringLiteral("<|end|>\n");
      out += QStringLiteral("<|user|>\n") + prompt + QStringLiteral("<|end|>\n<|assistant|>\n");
      break;
    case PromptFormat::gemma:
      for (const PromptTurn& t : history) {
        // Anything other than "user" becomes "model", so stored "ai" and "system" turns both
        // appear as the model's.
        const QString role = t.role == QLatin1String("user") ? QStringLiteral("user") : QStringLiteral("model");
        out += QStringLiteral("<start_of_turn>") + role + QStringLiteral("\n") + t.content +
               QStringLiteral("<end_of_turn>\n");
      }
      out += QStringLiteral("<start_of_turn>user\n") + prompt + QStringLiteral("<end_of_turn>\n<start_of_turn>model\n");
      break;
    case PromptFormat::llama3:
      // Written once for the whole text, not per turn.
      out += QStringLiteral("<|begin_of_text|>");
      for (const PromptTurn& t : history)
        out += QStringLiteral("<|start_header_id|>") + t.role + QStringLiteral("<|end_header_id|>\n\n") + t.content +
               QStringLiteral("<|eot_id|>");
      out += QStringLiteral("<|start_header_id|>user<|end_header_id|>\n\n") + prompt +
             QStringLiteral("<|eot_id|><|start_header_id|>assistant<|end_header_id|>\n\n");
      break;
    case PromptFormat::mistral:
      // Roles are not written out here. A user turn "Hi" becomes "[INST] Hi [/INST]", and a turn
      // of any other role, say "Hello", follows as " Hello </s>".
      for (const PromptTurn& t : history) {
        if (t.role == QLatin1String("user"))
          out += QStringLiteral("[INST] ") + t.content + QStringLiteral(" [/INST]");
        else
          out += QStringLiteral(" ") + t.content + QStringLiteral(" </s>");
      }
      out += QStringLiteral("[INST] ") + prompt + QStringLiteral(" [/INST]");
      break;
  }
  return out;
}

// The list follows the template used by format(), so a new format needs a case in both switches. A
// value outside the enum yields an empty list.
QStringList PromptFormatter::getStopTokens(PromptFormat format) {
  switch (format) {
    case PromptFormat::chatML: return {QStringLiteral("<|end|>"), QStringLiteral("<|im_end|>")};
    case PromptFormat::gemma: return {QStringLiteral("<end_of_turn>"), QStringLiteral("<eos>")};
    case PromptFormat::llama3: return {QStringLiteral("<|eot_id|>"), QStringLiteral("<|end_of_text|>")};
    case PromptFormat::mistral: return {QStringLiteral("</s>"), QStringLiteral("[INST]")};
  }
  return {};
}

}  // namespace vantrell
