#include "chat_input_rules.h"

namespace vantrell {

ChatInputRules ChatInputRules::decide(ChatEngineStatus engine, const QString& engineError, bool isGenerating,
                                      [[maybe_unused]] bool hasSession, bool canStop) {
  ChatInputRules rules;
  const bool send = canSend(engine, isGenerating);
  // Attaching needs only the embedder, so it stays possible without a model.
  rules.attachEnabled = !isGenerating;
  rules.textEnabled = send;
  rules.dictationEnabled = send;
  // Only an answer can be stopped: while a document is attached, or once a
  // stop is on its way, the button is a Send button that waits.
  rules.sendStops = isGenerating && canStop;
  rules.sendEnabled = send || rules.sendStops;
  rules.sendLabel = rules.sendStops ? kStopLabel : kSendLabel;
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
