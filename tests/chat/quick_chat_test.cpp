// The quick chat's two ends over a real window channel: the overlay's
// conversation and the main window's answering handler.

#include "await_task.h"
#include "recording_engine.h"
#include "scripted_engine.h"
#include "test_env.h"
#include "wait_until.h"

#include "ai/ai_providers.h"
#include "ai/gguf_text_engine.h"
#include "chat/quick_chat_channel.h"
#include "chat/quick_chat_notifier.h"
#include "chat/quick_chat_responder.h"
#include "core/service_container.h"
#include "platform/preferences_store.h"
#include "platform/window_channel.h"
#include "platform/window_channel_hub.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace vantrell;
using test::presetEngine;
using test::ScriptedEngine;

namespace {

struct Call {
  QString method;
  QString argument;
  friend bool operator==(const Call&, const Call&) = default;
};

void PrintTo(const Call& c, std::ostream* os) { *os << c.method.toStdString() << "(" << c.argument.toStdString() << ")"; }


// A main window's container whose engine is the given one, already loaded.

// The overlay's side as a plain recorder of what the main window sends.
class Recorder {
 public:
  explicit Recorder(WindowChannel* end) {
    end->setMethodCallHandler([this](const QString& m, const QVariant& a) { calls.append({m, a.toString()}); });
  }
  // A generous bound: a reply of the real model on a busy machine takes its time.
  bool awaitEnd() {
    return test::waitUntil([this] {
      return !calls.isEmpty() && (calls.last().method == quick_chat_channel::chatDone ||
                                  calls.last().method == quick_chat_channel::chatError);
    });
  }
  QList<Call> calls;
};

// One prompt sent from the overlay to the main window's responder over a
// fresh channel; answers what the overlay received up to the end.
QList<Call> exchange(ServiceContainer& container, const QString& prompt) {
  WindowChannelHub hub;
  QObject mainWindow, overlayWindow;
  QuickChatResponder responder(container, hub.open(quick_chat_channel::name, &mainWindow));
  WindowChannel* overlayEnd = hub.open(quick_chat_channel::name, &overlayWindow);
  Recorder overlay(overlayEnd);
  overlayEnd->invokeMethod(quick_chat_channel::sendPrompt, prompt);
  EXPECT_TRUE(overlay.calls.isEmpty()) << "calls are never delivered inside the caller";
  EXPECT_TRUE(overlay.awaitEnd());
  return overlay.calls;
}

QList<Call> tokens(std::initializer_list<const char*> texts) {
  QList<Call> out;
  for (const char* t : texts) out.append({quick_chat_channel::receiveToken, QString::fromUtf8(t)});
  return out;
}

TEST(QuickChatResponderTest, StreamsBatchesOfFourOrAtALineFeedThenDone) {
  const Call done{quick_chat_channel::chatDone, {}};
  struct Case {
    const char* name;
    QStringList pieces;
    QList<Call> expected;
  };
  const QList<Case> cases = {
      {"ten pieces", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, tokens({"1234", "5678", "910"}) << done},
      {"exactly eight: no empty tail", {"a", "b", "c", "d", "e", "f", "g", "h"}, tokens({"abcd", "efgh"}) << done},
      {"a line feed flushes with what was buffered",
       {"a", "b\n", "c", "d", "e", "f"},
       tokens({"ab\n", "cd", "ef"}) << done},
      {"line feed in the fourth piece is one send", {"a", "b", "c", "\n"}, tokens({"abc\n"}) << done},
      {"no pieces", {}, QList<Call>{done}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceContainer container;
    auto engine = std::make_shared<ScriptedEngine>();
    engine->pieces = c.pieces;
    presetEngine(container, engine);
    EXPECT_EQ(exchange(container, QStringLiteral(" hi ")), c.expected);

    // The prompt as typed, always ChatML with the default sampling and no history.
    ASSERT_EQ(engine->requests.size(), 1);
    const ScriptedEngine::Request& r = engine->requests[0];
    EXPECT_EQ(r.prompt, QStringLiteral(" hi "));
    EXPECT_EQ(r.format, PromptFormat::chatML);
    EXPECT_TRUE(r.history.isEmpty());
    EXPECT_DOUBLE_EQ(r.temperature, 0.7);
    EXPECT_EQ(r.topK, 40);
    EXPECT_DOUBLE_EQ(r.topP, 0.9);
    EXPECT_DOUBLE_EQ(r.repeatPenalty, 1.1);
  }
}

TEST(QuickChatResponderTest, WritesChatMLUnlessTheSettingsChooseTheModelsOwnTemplate) {
  ServiceContainer container;
  container.preset(settingsPreferencesProvider,
                   std::make_shared<PreferencesStore>(test::freshDir() + "/preferences.ini"));
  auto engine = std::make_shared<ScriptedEngine>();
  engine->pieces = {"ok"};
  presetEngine(container, engine);
  for (const PromptFormat format : allPromptFormats()) {
    SCOPED_TRACE(promptFormatName(format).toStdString());
    container.read(settingsProvider)->setPromptFormat(format);
    engine->requests.clear();
    exchange(container, QStringLiteral("hi"));
    ASSERT_EQ(engine->requests.size(), 1);
    EXPECT_EQ(engine->requests[0].format,
              format == PromptFormat::autoFromModel ? PromptFormat::autoFromModel : PromptFormat::chatML);
  }
}

TEST(QuickChatResponderTest, FailuresAnswerChatError) {
  // A stream that breaks after two pieces: the error's text, nothing after it.
  {
    ServiceContainer container;
    auto engine = std::make_shared<ScriptedEngine>();
    engine->pieces = {"a", "b", "c"};
    engine->failAfter = 2;
    presetEngine(container, engine);
    EXPECT_EQ(exchange(container, QStringLiteral("x")),
              (QList<Call>{Call{quick_chat_channel::chatError, "Exception: scripted failure"}}));
  }
  // No model configured in the main window: its engine never loads.
  {
    ServiceContainer container;
    container.preset(settingsPreferencesProvider,
                     std::make_shared<PreferencesStore>(test::freshDir() + "/preferences.ini"));
    EXPECT_EQ(exchange(container, QStringLiteral("x")),
              (QList<Call>{Call{quick_chat_channel::chatError, QuickChatResponder::kEngineNotLoaded}}));
  }
}

// The main window's engine is the real tiny model with a small window.
std::shared_ptr<test::RecordingEngine> presetTinyModel(ServiceContainer& container, int contextWindow,
                                                       const QString& path = VANTRELL_TINY_LLAMA_PATH) {
  auto tiny = std::make_shared<GgufTextEngine>();
  test::awaitTask(tiny->initialize(path, contextWindow));
  auto recording = std::make_shared<test::RecordingEngine>(tiny);
  presetEngine(container, recording);
  return recording;
}

TEST(QuickChatResponderTest, APromptTooLongForTheWindowIsAnsweredWithWhyAndTheNextOneWorks) {
  ServiceContainer container;
  auto engine = presetTinyModel(container, 512);
  const QList<Call> refused = exchange(container, QStringLiteral("Please read:") + QString(" story").repeated(600));
  ASSERT_EQ(refused.size(), 2);
  EXPECT_EQ(refused[0].method, quick_chat_channel::receiveToken);
  EXPECT_TRUE(refused[0].argument.startsWith(QStringLiteral("This message is too long for the model's context window (")))
      << refused[0].argument.toStdString();
  EXPECT_TRUE(refused[0].argument.endsWith(QStringLiteral("Shorten it or raise the context window in System Settings.")));
  EXPECT_EQ(refused[1].method, quick_chat_channel::chatDone);

  // A prompt that fills most of the window keeps the random model's answer short.
  const QList<Call> answered = exchange(container, QStringLiteral("Hello") + QString(" story").repeated(300));
  ASSERT_FALSE(answered.isEmpty());
  EXPECT_EQ(answered.last().method, quick_chat_channel::chatDone);
}

// Both ends for real: the overlay's notifier and the main window's responder
// with the model that never ends by itself (it writes "[INST]" until the
// window is full).
TEST(QuickChatStopTest, StopEndsTheReplyWhereItStandsAndTheNextPromptIsAnsweredAgain) {
  ServiceContainer container;
  presetTinyModel(container, 8192, VANTRELL_TINY_MARKER_PATH);
  WindowChannelHub hub;
  QObject mainWindow, overlayWindow;
  QuickChatResponder responder(container, hub.open(quick_chat_channel::name, &mainWindow));
  QuickChatNotifier notifier(hub.open(quick_chat_channel::name, &overlayWindow));
  using Action = QuickChatNotifier::SendAction;
  EXPECT_EQ(notifier.sendAction(), Action::send);

  for (const QString& prompt : {QStringLiteral("Hi"), QStringLiteral("Again")}) {
    SCOPED_TRACE(prompt.toStdString());
    notifier.sendMessage(prompt);
    ASSERT_TRUE(test::waitUntil([&] { return !notifier.state().last().text.isEmpty(); }));
    EXPECT_EQ(notifier.sendAction(), Action::stop);
    notifier.stop();
    EXPECT_EQ(notifier.sendAction(), Action::stopping);
    EXPECT_TRUE(notifier.isGenerating()) << "until the main window says the reply is done";
    ASSERT_TRUE(test::waitUntil([&] { return !notifier.isGenerating(); }));
    EXPECT_EQ(notifier.sendAction(), Action::send);
    const QString stopped = notifier.state().last().text;
    EXPECT_EQ(stopped, QStringLiteral("[INST]").repeated(int(stopped.size() / 6))) << "whole pieces, nothing torn";
    EXPECT_LT(stopped.size() / 6, 4096) << "stopped long before the model's limit";
    notifier.stop();  // nothing under way: nothing happens
  }
  EXPECT_EQ(notifier.state().size(), 4);
}

// The overlay's conversation, with the main window played by the test.
class QuickChatNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mainEnd = hub.open(quick_chat_channel::name, &mainWindow);
    mainEnd->setMethodCallHandler([this](const QString& m, const QVariant& a) { prompts.append({m, a.toString()}); });
    notifier = std::make_unique<QuickChatNotifier>(hub.open(quick_chat_channel::name, &overlayWindow),
                                                   [this] { return now; });
  }
  // Sends from the main window and lets the overlay receive it.
  void answer(const QString& method, const QString& argument = {}) {
    mainEnd->invokeMethod(method, argument);
    QCoreApplication::processEvents();
  }
  QStringList texts() const {
    QStringList out;
    for (const QuickChatMessage& m : notifier->state()) out << m.text;
    return out;
  }

  WindowChannelHub hub;
  QObject mainWindow, overlayWindow;
  WindowChannel* mainEnd = nullptr;
  QList<Call> prompts;
  QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123);
  std::unique_ptr<QuickChatNotifier> notifier;
};

TEST_F(QuickChatNotifierTest, AnExchangeBuildsTwoMessagesAndStreamsIntoTheReply) {
  int published = 0;
  QObject::connect(notifier.get(), &NotifierBase::changed, [&] { ++published; });
  notifier->sendMessage(QStringLiteral("  Hello  "));
  ASSERT_EQ(notifier->state().size(), 2);
  const QuickChatMessage user = notifier->state()[0], reply = notifier->state()[1];
  EXPECT_EQ(user, (QuickChatMessage{"usr_1700000000123", "  Hello  ", MessageRole::user, now}));
  EXPECT_EQ(reply, (QuickChatMessage{"ast_1700000000124", "", MessageRole::ai, now.addMSecs(1)}));
  EXPECT_TRUE(notifier->isGenerating());
  QCoreApplication::processEvents();
  EXPECT_EQ(prompts, (QList<Call>{Call{quick_chat_channel::sendPrompt, "  Hello  "}})) << "sent untrimmed";

  notifier->sendMessage(QStringLiteral("second"));  // refused while the reply runs
  EXPECT_EQ(notifier->state().size(), 2);

  answer(quick_chat_channel::receiveToken, "Hi ");
  answer(quick_chat_channel::receiveToken, "there");
  EXPECT_EQ(texts(), (QStringList{"  Hello  ", "Hi there"}));
  EXPECT_EQ(notifier->state()[1].id, reply.id);
  EXPECT_EQ(notifier->state()[1].timestamp, reply.timestamp);

  const int before = published;
  answer(quick_chat_channel::chatDone);
  EXPECT_FALSE(notifier->isGenerating());
  EXPECT_EQ(published, before + 1) << "done publishes the same messages again";
  EXPECT_EQ(texts(), (QStringList{"  Hello  ", "Hi there"}));

  notifier->sendMessage(QStringLiteral("second"));
  EXPECT_EQ(notifier->state().size(), 4);
}

TEST_F(QuickChatNotifierTest, StopAsksTheMainWindowOnceAndTheReplyEndsAsAFinishedOne) {
  using Action = QuickChatNotifier::SendAction;
  notifier->stop();  // nothing under way: nothing to ask
  QCoreApplication::processEvents();
  EXPECT_TRUE(prompts.isEmpty());

  notifier->sendMessage(QStringLiteral("q"));
  answer(quick_chat_channel::receiveToken, "part");
  int published = 0;
  QObject::connect(notifier.get(), &NotifierBase::changed, [&] { ++published; });
  notifier->stop();
  EXPECT_EQ(published, 1) << "the screen draws the spent Stop button";
  notifier->stop();
  QCoreApplication::processEvents();
  EXPECT_EQ(prompts, (QList<Call>{Call{quick_chat_channel::sendPrompt, "q"}, Call{quick_chat_channel::stopReply, ""}}));
  EXPECT_EQ(notifier->sendAction(), Action::stopping);
  EXPECT_TRUE(notifier->isGenerating());

  answer(quick_chat_channel::receiveToken, " more");  // already on its way
  answer(quick_chat_channel::chatDone);
  EXPECT_EQ(notifier->sendAction(), Action::send);
  EXPECT_EQ(texts(), (QStringList{"q", "part more"}));

  // After an error, too, the next reply can be stopped again.
  notifier->sendMessage(QStringLiteral("r"));
  notifier->stop();
  answer(quick_chat_channel::chatError, "Exception: boom");
  EXPECT_EQ(notifier->sendAction(), Action::send);
  notifier->sendMessage(QStringLiteral("s"));
  EXPECT_EQ(notifier->sendAction(), Action::stop);
}

TEST_F(QuickChatNotifierTest, BlankErrorsAndClearing) {
  notifier->sendMessage(QStringLiteral(" \t\n "));
  EXPECT_TRUE(notifier->state().isEmpty());
  EXPECT_FALSE(notifier->isGenerating());

  // An error ends the exchange silently; the reply keeps what it had.
  notifier->sendMessage(QStringLiteral("q"));
  answer(quick_chat_channel::receiveToken, "part");
  answer(quick_chat_channel::chatError, "Exception: boom");
  EXPECT_FALSE(notifier->isGenerating());
  EXPECT_EQ(texts(), (QStringList{"q", "part"}));

  // Clearing during a reply: later pieces are dropped, prompts stay refused
  // until the end arrives.
  notifier->sendMessage(QStringLiteral("again"));
  notifier->clear();
  EXPECT_TRUE(notifier->state().isEmpty());
  EXPECT_TRUE(notifier->isGenerating());
  answer(quick_chat_channel::receiveToken, "late");
  EXPECT_TRUE(notifier->state().isEmpty());
  notifier->sendMessage(QStringLiteral("refused"));
  EXPECT_TRUE(notifier->state().isEmpty());
  answer(quick_chat_channel::chatDone);
  notifier->sendMessage(QStringLiteral("accepted"));
  EXPECT_EQ(notifier->state().size(), 2);
}

}  // namespace
