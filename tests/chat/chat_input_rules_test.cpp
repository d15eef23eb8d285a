// The chat input row's table: which controls a state allows and what they say.

#include "chat/chat_input_rules.h"

#include <QList>

#include <gtest/gtest.h>

using namespace vantrell;

namespace {

// One table row: the first three fields after the name are the inputs to decide(), the rest what
// it must return. The name only labels a failure.
struct Case {
  const char* name;
  ChatEngineStatus engine;
  bool generating;
  bool hasSession;
  bool attach;
  bool typing;  // text field, dictation and send together
  // Differs from the session hint only while the model loads; a missing or failed model is
  // reported through the notice instead.
  QString hint;
  // Stands for two results at once: an engine notice with text in it and the offer to open the
  // settings, which must appear together.
  bool notice;
};

// Across the rows attaching depends only on nothing being generated, while typing, dictation and
// sending also need a loaded engine. Having a session changes none of the results: the two loaded,
// idle rows expect the same, and so do the two loading rows.
TEST(ChatInputRulesTest, EnablementFollowsTheEngineAndTheExchange) {
  const QList<Case> cases = {
      {"loaded, idle, session", ChatEngineStatus::loaded, false, true, true, true, ChatInputRules::kHintSession, false},
      // No chat chosen (right after "New Chat"): a message starts one, so the
      // field asks for it as in a chosen chat.
      {"loaded, idle, no session", ChatEngineStatus::loaded, false, false, true, true, ChatInputRules::kHintSession,
       false},
      {"answer under way", ChatEngineStatus::loaded, true, true, false, false, ChatInputRules::kHintSession, false},
      {"no model: attach still works", ChatEngineStatus::noModel, false, false, true, false,
       ChatInputRules::kHintSession, true},
      {"loading, no session", ChatEngineStatus::loading, false, false, true, false, ChatInputRules::kLoadingHint, false},
      {"loading", ChatEngineStatus::loading, false, true, true, false, ChatInputRules::kLoadingHint, false},
      {"load failed", ChatEngineStatus::failed, false, true, true, false, ChatInputRules::kHintSession, true},
      {"attaching without a model", ChatEngineStatus::noModel, true, true, false, false, ChatInputRules::kHintSession,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row passes a failure reason, so the loaded and loading rows also prove that a reason
    // alone raises no notice. canStop stays at its default, under which a running answer leaves
    // send disabled.
    const ChatInputRules r = ChatInputRules::decide(c.engine, QStringLiteral("bad file"), c.generating, c.hasSession);
    EXPECT_EQ(r.attachEnabled, c.attach);
    EXPECT_EQ(r.textEnabled, c.typing);
    EXPECT_EQ(r.dictationEnabled, c.typing);
    EXPECT_EQ(r.sendEnabled, c.typing);
    // canSend() takes no session or stop flag, yet must agree with the send button as long as that
    // button does not act as Stop.
    EXPECT_EQ(ChatInputRules::canSend(c.engine, c.generating), c.typing);
    EXPECT_EQ(r.hint, c.hint);
    EXPECT_EQ(!r.engineNotice.isEmpty(), c.notice);
    EXPECT_EQ(r.offerSettings, c.notice);
  }
}

TEST(ChatInputRulesTest, WhileAnAnswerIsWrittenTheSendButtonStopsIt) {
  struct StopCase {
    const char* name;
    bool generating;
    // Separates the two generating rows: true turns the button into an enabled Stop, false leaves
    // it a disabled Send.
    bool canStop;
    bool sendEnabled;
    bool sendStops;
    QString label;
  };
  const QList<StopCase> cases = {
      {"idle", false, false, true, false, ChatInputRules::kSendLabel},
      {"answer being written", true, true, true, true, ChatInputRules::kStopLabel},
      {"stop on its way, or a document being attached", true, false, false, false, ChatInputRules::kSendLabel},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ChatInputRules r =
        ChatInputRules::decide(ChatEngineStatus::loaded, QString(), c.generating, true, c.canStop);
    EXPECT_EQ(r.sendEnabled, c.sendEnabled);
    // Needed beside sendEnabled, which is true both when idle and when the button stops an answer.
    EXPECT_EQ(r.sendStops, c.sendStops);
    EXPECT_EQ(r.sendLabel, c.label);
    // Nothing else can be done while an answer is written.
    EXPECT_EQ(r.textEnabled, !c.generating);
    EXPECT_EQ(r.dictationEnabled, !c.generating);
    EXPECT_EQ(r.attachEnabled, !c.generating);
  }
}

TEST(ChatInputRulesTest, AFailedLoadNamesItsReason) {
  const ChatInputRules r = ChatInputRules::decide(ChatEngineStatus::failed, QStringLiteral("unknown model architecture"),
                                                  false, false);
  EXPECT_EQ(r.engineNotice, QStringLiteral("The model could not be loaded: unknown model architecture"));
}

TEST(ChatInputRulesTest, NoChosenModelOutranksTheLoadState) {
  // With no model chosen, a leftover error or a load under way is ignored: (false, false, true) is
  // noModel, while (true, false, true) is failed.
  EXPECT_EQ(ChatInputRules::engineStatus(false, false, true), ChatEngineStatus::noModel);
  EXPECT_EQ(ChatInputRules::engineStatus(false, true, false), ChatEngineStatus::noModel);
  EXPECT_EQ(ChatInputRules::engineStatus(true, true, false), ChatEngineStatus::loading);
  EXPECT_EQ(ChatInputRules::engineStatus(true, false, true), ChatEngineStatus::failed);
  EXPECT_EQ(ChatInputRules::engineStatus(true, false, false), ChatEngineStatus::loaded);
}

TEST(ChatInputRulesTest, OnlyTextBeyondWhiteSpaceIsSendable) {
  EXPECT_FALSE(ChatInputRules::isSendable(QString()));
  EXPECT_FALSE(ChatInputRules::isSendable(QStringLiteral("  \t\n ")));
  // Blanks around the text do not matter; one visible character is enough.
  EXPECT_TRUE(ChatInputRules::isSendable(QStringLiteral("  hi ")));
}

}  // namespace
