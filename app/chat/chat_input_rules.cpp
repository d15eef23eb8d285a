#include "chat_input_rules.h"

namespace vantrell {

ChatInputRules ChatInputRules::decide(ChatEngineStatus engine, const QString& engineError, bool isGenerating,
                                      [[maybe_unused]] bool hasSession) {
  ChatInputRules rules;
  const bool send = canSend(engine, isGenerating);
  // Attaching needs only the embedder, so it stays possible without a model.
  rules.attachEnabled = !isGenerating;
  rules.textEnabled = send;
  rules.dictationEnabled = send;
  rules.sendEnabled = send;
  // With no chat chosen (at the start, or right after "New Chat") the field
  // still takes a message: sending it starts a new chat. So it asks for one,
  // as in a chosen chat, rather than for a choice the user need not make.
  rules.hint = kHintSession;
  switch (engine) {
    case ChatEngineStatus::noModel:
      rules.engineNotice = kNoModelNotice;
      rules.offerSettings = true;
      break;
    case ChatEngineStatus::loading:
      // Said in the field itself: it is the control the user is waiting for.
      rules.hint = kLoadingHint;
      break;
    case ChatEngineStatus::failed:
      rules.engineNotice = kFailedPrefix + engineError;
      rules.offerSettings = true;
      break;
    case ChatEngineStatus::loaded:
      break;
  }
  return rules;
}

}  // namespace vantrell
