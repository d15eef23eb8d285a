/*
 * Builds prompt text by plain concatenation and keeps no state, so calls need no order. format()
 * writes an opening, one formatTurn() block per history entry and a closing that holds the prompt
 * and leaves the answer's turn open. PromptRenderer uses these functions for the fixed formats and
 * falls back to their chatML when a model's own template is missing or fails.
 */
#include "prompt_formatter.h"

namespace vantrell {

QString PromptFormatter::formatTurn(const PromptTurn& t, PromptFormat format) {
  switch (format) {
    case PromptFormat::chatML:
    case PromptFormat::autoFromModel:
      return QStringLiteral("<|") + t.role + QStringLiteral("|>\n") + t.content + QStringLiteral("<|end|>\n");
    case PromptFormat::gemma: {
      // Any role but "user" becomes model, so "ai", "assistant" and "system" turns all come out
      // alike.
      const QString role = t.role == QLatin1String("user") ? QStringLiteral("user") : QStringLiteral("model");
      return QStringLiteral("<start_of_turn>") + role + QStringLiteral("\n") + t.content +
             QStringLiteral("<end_of_turn>\n");
    }
    case PromptFormat::llama3:
      return QStringLiteral("<|start_header_id|>") + t.role + QStringLiteral("<|end_header_id|>\n\n") + t.content +
             QStringLiteral("<|eot_id|>");
    case PromptFormat::mistral:
      if (t.role == QLatin1String("user")) return QStringLiteral("[INST] ") + t.content + QStringLiteral(" [/INST]");
      return QStringLiteral(" ") + t.content + QStringLiteral(" </s>");
  }
  return {};
}

QString PromptFormatter::format(const QString& prompt, const QList<PromptTurn>& history, PromptFormat format) {
  QString out;
  // Written here and not in formatTurn(), so it appears once however many turns follow.
  if (format == PromptFormat::llama3) out += QStringLiteral("<|begin_of_text|>");
  for (const PromptTurn& t : history) out += formatTurn(t, format);
  // The closing ends with the marker after which the answer begins; for mistral [/INST] alone does
  // that, with no assistant header.
  switch (format) {
    case PromptFormat::chatML:
    case PromptFormat::autoFromModel:
      out += QStringLiteral("<|user|>\n") + prompt + QStringLiteral("<|end|>\n<|assistant|>\n");
      break;
    case PromptFormat::gemma:
      out += QStringLiteral("<start_of_turn>user\n") + prompt + QStringLiteral("<end_of_turn>\n<start_of_turn>model\n");
      break;
    case PromptFormat::llama3:
      out += QStringLiteral("<|start_header_id|>user<|end_header_id|>\n\n") + prompt +
             QStringLiteral("<|eot_id|><|start_header_id|>assistant<|end_header_id|>\n\n");
      break;
    case PromptFormat::mistral:
      out += QStringLiteral("[INST] ") + prompt + QStringLiteral(" [/INST]");
      break;
  }
  return out;
}

QStringList PromptFormatter::getStopTokens(PromptFormat format) {
  switch (format) {
    case PromptFormat::chatML:
    case PromptFormat::autoFromModel: return {QStringLiteral("<|end|>"), QStringLiteral("<|im_end|>")};
    case PromptFormat::gemma: return {QStringLiteral("<end_of_turn>"), QStringLiteral("<eos>")};
    case PromptFormat::llama3: return {QStringLiteral("<|eot_id|>"), QStringLiteral("<|end_of_text|>")};
    // [INST] opens a user turn, so matching it ends a generation that goes on to write the user's
    // next message.
    case PromptFormat::mistral: return {QStringLiteral("</s>"), QStringLiteral("[INST]")};
  }
  return {};
}

}  // namespace vantrell
