// The agent playground: token estimate and exchanges against a scripted engine.

#include "trainer/playground_notifier.h"

#include "await_task.h"
#include "recording_engine.h"
#include "scripted_engine.h"

#include "ai/gguf_text_engine.h"

#include <gtest/gtest.h>

using namespace vantrell;
using test::awaitTask;
using test::ScriptedEngine;

namespace vantrell {
// Comparing lists of turns needs an equality for their elements, and it is found by argument
// lookup in the namespace of PromptTurn.
bool operator==(const PromptTurn& a, const PromptTurn& b) { return a.role == b.role && a.content == b.content; }
}  // namespace vantrell

namespace {

// Builds the expected conversations from role and text pairs; the literals are read as UTF-8, so
// non-ASCII text arrives intact.
QList<PromptTurn> turns(std::initializer_list<std::pair<const char*, const char*>> list) {
  QList<PromptTurn> out;
  for (const auto& [role, content] : list) out.append({QString::fromUtf8(role), QString::fromUtf8(content)});
  return out;
}

TEST(PlaygroundTest, TokenEstimateRoundsHalvesAwayFromZero) {
  const QString persona = PlaygroundState().systemPrompt;
  // The expected 16 and 17 below rest on this length, so a changed default persona is reported
  // here first.
  ASSERT_EQ(persona.size(), 64);
  struct Case {
    QString systemPrompt;
    QList<PromptTurn> messages;
    qint64 expected;
  };
  // The lengths are added up before the division: 2 + 2 + 6 = 10 gives 2.5 and so 3, whereas
  // rounding each text by itself would give 1 + 1 + 2 = 4. The halves 0.5 and 2.5 also rule out
  // rounding to even, which would give 0 and 2. Role names are not counted.
  const QList<Case> cases = {
      {persona, {}, 16},
      {persona, turns({{"user", "Hallo"}}), 17},               // 69 / 4 = 17.25
      {"abcdef", {}, 2},                                       // 1.5
      {"ab", turns({{"user", "cd"}, {"assistant", "efghij"}}), 3},  // 10 / 4 = 2.5
      {"ab", {}, 1},                                           // 0.5
      {"abc", {}, 1},                                          // 0.75
      {"", {}, 0},
      {"😀", turns({{"user", "ä"}}), 1},                        // UTF-16 units: 2 + 1 = 3
  };
  for (const Case& c : cases) EXPECT_EQ(PlaygroundNotifier::estimateTokens(c.systemPrompt, c.messages), c.expected)
      << c.systemPrompt.toStdString();
  // The count is right from construction on, before any message or change of settings.
  EXPECT_EQ(PlaygroundNotifier({}).state().currentTokenCount, 16);
}

TEST(PlaygroundTest, AnExchangeSendsPersonaAndHistoryAndAppendsTheReply) {
  auto engine = std::make_shared<ScriptedEngine>();
  engine->reply = [](const QString&) { return QStringLiteral("Hi!"); };
  PlaygroundNotifier n([engine] { return engine; });
  n.updateSettings(QStringLiteral("Be terse."), 1.2, 0.5);
  awaitTask(n.sendMessage(QStringLiteral("  Hello  ")));

  ASSERT_EQ(engine->requests.size(), 1);
  const ScriptedEngine::Request& r = engine->requests[0];
  EXPECT_EQ(r.prompt, "Hello");
  EXPECT_EQ(r.format, PromptFormat::chatML);
  EXPECT_DOUBLE_EQ(r.temperature, 1.2);
  EXPECT_DOUBLE_EQ(r.topP, 0.5);
  // The new message is sent twice over: as the prompt and as the last turn of the history, trimmed
  // in both. The persona leads the history but is not among the messages of the state.
  EXPECT_EQ(r.history, turns({{"system", "Be terse."}, {"user", "Hello"}}));

  const PlaygroundState& s = n.state();
  EXPECT_EQ(s.messages, turns({{"user", "Hello"}, {"assistant", "Hi!"}}));
  EXPECT_FALSE(s.isGenerating);
  EXPECT_EQ(s.currentTokenCount, 4);  // 9 + 5 + 3 = 17 → 4.25

  // A second exchange carries the whole conversation.
  awaitTask(n.sendMessage(QStringLiteral("More")));
  // The reply of the first exchange must have been stored before this send, or the model would not
  // see its own answer.
  EXPECT_EQ(engine->requests[1].history,
            turns({{"system", "Be terse."}, {"user", "Hello"}, {"assistant", "Hi!"}, {"user", "More"}}));

  // Clearing drops the conversation but not the settings, so the estimate falls back to that of
  // the persona, not to 0.
  n.clearChat();
  EXPECT_TRUE(n.state().messages.isEmpty());
  EXPECT_EQ(n.state().systemPrompt, "Be terse.");
  EXPECT_DOUBLE_EQ(n.state().temperature, 1.2);
  EXPECT_EQ(n.state().currentTokenCount, 2);  // 9 / 4 = 2.25
}

TEST(PlaygroundTest, RefusalsAndFailuresBecomeReplies) {
  // Blank text: nothing happens.
  auto engine = std::make_shared<ScriptedEngine>();
  PlaygroundNotifier idle([engine] { return engine; });
  awaitTask(idle.sendMessage(QStringLiteral(" \n ")));
  EXPECT_TRUE(idle.state().messages.isEmpty());
  EXPECT_TRUE(engine->requests.isEmpty());

  struct Case {
    const char* name;
    EngineSource source;
    const char* reply;
  };
  auto failing = std::make_shared<ScriptedEngine>();
  failing->reply = [](const QString&) -> QString { throw AppError(QStringLiteral("context full")); };
  // Both troubles end as an assistant turn after the user's own, so the message is not lost and
  // the chat is ready for another send.
  for (const Case& c : {Case{"no engine loaded", [] { return std::shared_ptr<LocalAIEngine>(); },
                             "System: AI Engine not loaded."},
                        Case{"generation error", [failing] { return failing; },
                             "Error during Generation: Exception: context full"}}) {
    SCOPED_TRACE(c.name);
    PlaygroundNotifier n(c.source);
    awaitTask(n.sendMessage(QStringLiteral("Hi")));
    EXPECT_EQ(n.state().messages, turns({{"user", "Hi"}, {"assistant", c.reply}}));
    EXPECT_FALSE(n.state().isGenerating);
  }

  // While a reply runs, another send is refused.
  auto held = std::make_shared<ScriptedEngine>();
  held->holdReplies = true;
  PlaygroundNotifier busy([held] { return held; });
  auto first = busy.sendMessage(QStringLiteral("one"));
  EXPECT_TRUE(busy.state().isGenerating);
  // The refused send returns at once although the first reply is still held; otherwise this await
  // would hang. Its text is dropped, not queued, as the final messages show.
  awaitTask(busy.sendMessage(QStringLiteral("two")));
  EXPECT_EQ(busy.state().messages.size(), 1);
  held->release(0, QStringLiteral("done"));
  awaitTask(std::move(first));
  EXPECT_EQ(busy.state().messages, turns({{"user", "one"}, {"assistant", "done"}}));
}

// The real tiny model with a 512-token window behind a recorder.
std::shared_ptr<test::RecordingEngine> tinyModel() {
  auto tiny = std::make_shared<GgufTextEngine>();
  // The model must be loaded before the engine is handed out. The small window lets a few hundred
  // words overflow it.
  awaitTask(tiny->initialize(VANTRELL_TINY_LLAMA_PATH, 512));
  return std::make_shared<test::RecordingEngine>(tiny);
}

TEST(PlaygroundTest, AConversationLongerThanTheWindowDropsItsOldestTurnsButKeepsThePersona) {
  auto engine = tinyModel();
  PlaygroundNotifier n([engine] { return engine; });
  n.updateSettings(QStringLiteral("Be terse."), 0.0);
  // The two long messages do not fit into the window together. Their distinct openings let the
  // check on the rendered prompt tell which one was left out.
  const QString first = QStringLiteral("First:") + QString(" story").repeated(170);
  const QString second = QStringLiteral("Second:") + QString(" story").repeated(170);
  awaitTask(n.sendMessage(first));
  awaitTask(n.sendMessage(second));

  const QList<PromptTurn>& messages = n.state().messages;
  // The chat itself keeps all four turns; the trimming concerns what is sent to the model.
  ASSERT_EQ(messages.size(), 4);
  EXPECT_FALSE(messages[3].content.startsWith(QStringLiteral("Error during Generation"))) << messages[3].content.toStdString();
  ASSERT_EQ(engine->requests.size(), 2);
  const QList<PromptTurn>& sent = engine->requests[1].history;
  // The persona and the newest message are the least that must be sent. Whether the first answer
  // still fits depends on its length, so the exact number stays open.
  ASSERT_GE(sent.size(), 2);
  EXPECT_EQ(sent.first(), (PromptTurn{"system", "Be terse."}));
  EXPECT_EQ(sent.last(), (PromptTurn{"user", second}));
  EXPECT_FALSE(engine->requests[1].rendered().contains(QStringLiteral("First:")));
}

TEST(PlaygroundTest, AMessageTooLongForTheWindowIsAnsweredWithWhy) {
  auto engine = tinyModel();
  PlaygroundNotifier n([engine] { return engine; });
  // This message overflows the window by itself, so dropping older turns cannot help, and the
  // reason has to come back as the reply.
  awaitTask(n.sendMessage(QStringLiteral("Please read:") + QString(" story").repeated(600)));
  ASSERT_EQ(n.state().messages.size(), 2);
  const QString reply = n.state().messages[1].content;
  // The compared text stops at the bracket, so the details after it may change without breaking
  // the test.
  EXPECT_TRUE(reply.startsWith(QStringLiteral("This message is too long for the model's context window (")))
      << reply.toStdString();
  EXPECT_FALSE(n.state().isGenerating);
  // A message that fills most of the window keeps the random model's answer short.
  awaitTask(n.sendMessage(QStringLiteral("Hello") + QString(" story").repeated(170)));
  ASSERT_EQ(n.state().messages.size(), 4);
  EXPECT_FALSE(n.state().messages[3].content.startsWith(QStringLiteral("Error during Generation")));
}

}  // namespace
