#pragma once

#include <QString>

namespace vantrell {

// Where the text-generation engine stands, as the chat screen needs to know it.
enum class ChatEngineStatus {
  noModel,  // no model chosen in the settings yet
  loading,
  failed,
  loaded,
};

// The chat input row's enablement and texts, decided from the engine and the
// exchange under way. The screen only draws what this says.
struct ChatInputRules {
  static inline const QString kHintSession = QStringLiteral("Message me ...");
  static inline const QString kLoadingHint = QStringLiteral("Loading the model ...");
  static inline const QString kNoModelNotice =
      QStringLiteral("No model is chosen yet. Choose a model in the System Settings to start chatting.");
  static inline const QString kFailedPrefix = QStringLiteral("The model could not be loaded: ");
  static inline const QString kSendLabel = QStringLiteral("Send");
  static inline const QString kStopLabel = QStringLiteral("Stop");

  bool attachEnabled = false;
  bool textEnabled = false;
  bool dictationEnabled = false;
  bool sendEnabled = false;
  // While an answer is written the send button is a Stop button: it ends the
  // answer (ChatController::stop) instead of sending.
  bool sendStops = false;
  // The send button's name (tooltip and accessible name): kSendLabel or kStopLabel.
  QString sendLabel = kSendLabel;
  QString hint;
  // A line above the input row saying why the model cannot answer; empty when it can.
  QString engineNotice;
  // Whether that line offers the way to the settings.
  bool offerSettings = false;

  // The engine's standing from the settings (is a model chosen?) and the
  // state of its load.
  static ChatEngineStatus engineStatus(bool modelChosen, bool loading, bool failed) {
    if (!modelChosen) return ChatEngineStatus::noModel;
    if (loading) return ChatEngineStatus::loading;
    return failed ? ChatEngineStatus::failed : ChatEngineStatus::loaded;
  }

  // "May I send now?": a loaded engine and no exchange under way.
  static bool canSend(ChatEngineStatus engine, bool isGenerating) {
    return engine == ChatEngineStatus::loaded && !isGenerating;
  }

  // engineError: the load's error text when the engine failed; canStop:
  // an answer is being written and may be stopped (ChatGenerationState::canStop).
  // hasSession changes nothing today: a message without a chat starts one.
  static ChatInputRules decide(ChatEngineStatus engine, const QString& engineError, bool isGenerating,
                               bool hasSession, bool canStop = false);

  // Whether typed text is worth sending: anything but white space.
  static bool isSendable(const QString& text) { return !text.trimmed().isEmpty(); }
};

}  // namespace vantrell
