// The dataset builder: runs over scripted chunks and replies, reply cleaning
// and pair extraction, cancellation, separation of runs, and the JSONL bytes.

#include "trainer/dataset_builder_notifier.h"
#include "trainer/dataset_reply.h"
#include "trainer/trainer_providers.h"

#include "ai/ai_providers.h"
#include "core/service_container.h"
#include "knowledge/knowledge_providers.h"
#include "knowledge/vector_store.h"
#include "platform/preferences_store.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"
#include "trainer/playground_notifier.h"

#include "await_task.h"
#include "scripted_engine.h"
#include "test_env.h"

#include "../knowledge/knowledge_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace vantrell;
using test::awaitTask;
using test::ScriptedEngine;

// GoogleTest looks for PrintTo in the namespace of the printed type, so this overload has to sit
// where Qt declares QString, which is a named namespace when Qt is built with one. Elsewhere it
// would not be found, and a failed comparison would not show the string as quoted text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace vantrell {
// Found by argument lookup, so failed comparisons show the pairs.
inline void PrintTo(const DatasetPair& p, std::ostream* os) {
  *os << "{" << p.instruction.toStdString() << " | " << p.output.toStdString() << "}";
}
}  // namespace vantrell

namespace {

// A coroutine keeps its by-value parameters in its own frame, so the chunks stay valid however
// long the task lives. It never suspends, so the caller gets its answer without the event loop.
QCoro::Task<std::optional<QStringList>> give(std::optional<QStringList> chunks) { co_return chunks; }

// An absent list plays the store that is not open yet, an empty one a shelf without chunks; the
// two end a run differently. The ids go through a raw pointer, so the list behind `asked` must
// outlive the notifier that holds this source.
DatasetBuilderNotifier::ChunkSource chunksOf(std::optional<QStringList> chunks, QList<qint64>* asked = nullptr) {
  return [chunks, asked](qint64 id) {
    if (asked) asked->append(id);
    return give(chunks);
  };
}

// The lambda shares ownership, so the engine lives as long as the notifier, while the test keeps
// its own pointer to read the recorded requests. The spelled-out return type turns the scripted
// engine into the interface pointer that the source hands out.
EngineSource engineOf(std::shared_ptr<ScriptedEngine> engine) {
  return [engine]() -> std::shared_ptr<LocalAIEngine> { return engine; };
}

TEST(DatasetReplyTest, CleaningRemovesFencesLeftToRight) {
  struct Case {
    const char* reply;
    const char* cleaned;
  };
  // The fourth case tells a single pass from two. Taking "```json" out first would leave two
  // backticks and one, which join into a new fence and vanish too, giving "". Going from the left
  // gives "``json`". In the fifth, "```json" goes although a letter follows, so the marker needs
  // no word end after it.
  for (const Case& c : {Case{"```json\n[1]\n```", "[1]"},
                        Case{"  ```\n[]\n```  ", "[]"},
                        Case{"``````json", ""},
                        Case{"`````json`", "``json`"},  // the first three backticks go, then no marker is left
                        Case{"a```jsonb```c", "abc"},
                        Case{"no fence", "no fence"}}) {
    EXPECT_EQ(dataset_reply::clean(QString::fromUtf8(c.reply)), QString::fromUtf8(c.cleaned)) << c.reply;
  }
}

// Every reply goes through a whole run of one chunk, so cleaning, pair extraction and the closing
// status are checked together.
TEST(DatasetBuilderTest, RepliesBecomePairs) {
  // A reply that gives no pair because it holds no usable JSON array is
  // counted in the closing status, so that "0 Pairs" comes with its reason.
  const QString none = QStringLiteral("Finished! 0 Pairs generated. 1 of 1 reply held no usable JSON array.");
  struct Case {
    const char* name;
    const char* reply;
    QList<DatasetPair> pairs;
    QString status;  // empty: "Finished! <pairs> Pairs generated." alone
  };
  // A bad element ends the reading: after "oops" the third element is lost although it is well
  // formed, but the pair before it stays and the reply counts as usable. With no pair before the
  // bad element, as with the number 2 for "a", the reply is counted as unusable. An empty object
  // is no bad element; it gives a pair of two empty strings.
  const QList<Case> cases = {
      {"fenced json", "```json\n[{\"q\": \"A?\", \"a\": \"B\"}]\n```", {{"A?", "B"}}, {}},
      {"instruction and output members", R"([{"instruction": "I", "output": "O"}, {}])", {{"I", "O"}, {"", ""}}, {}},
      {"null q falls back to instruction", R"([{"q": null, "instruction": "I", "a": "x"}])", {{"I", "x"}}, {}},
      {"prose before the array", "Here you go: [{\"q\": \"A?\", \"a\": \"B\"}]", {}, none},
      {"an object, not an array", R"({"q": "A?", "a": "B"})", {}, none},
      {"a bad element keeps the pairs before it", R"([{"q": "1", "a": "2"}, "oops", {"q": "3", "a": "4"}])",
       {{"1", "2"}}, {}},
      {"a member that is not text", R"([{"q": "1", "a": 2}])", {}, none},
      {"an empty array is usable, with nothing in it", "[]", {}, {}},
      {"non-ASCII and escapes", R"([{"q": "Grüße \"du\"?", "a": "😀\n"}])", {{"Grüße \"du\"?", "😀\n"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto engine = std::make_shared<ScriptedEngine>();
    const QString reply = QString::fromUtf8(c.reply);
    engine->reply = [reply](const QString&) { return reply; };
    DatasetBuilderNotifier n(chunksOf(QStringList{"chunk"}), engineOf(engine));
    awaitTask(n.startGeneration(7, QStringLiteral("Make pairs.")));
    EXPECT_EQ(n.state().generatedPairs, c.pairs);
    // The word "Pairs" stays plural for one pair as well, so a single pattern covers all the
    // counts.
    EXPECT_EQ(n.state().currentStatus,
              c.status.isEmpty() ? QStringLiteral("Finished! %1 Pairs generated.").arg(c.pairs.size()) : c.status);
    EXPECT_FALSE(n.state().isGenerating);
    EXPECT_DOUBLE_EQ(n.state().progress, 1.0);
  }
}

// Replies without a usable array and chunks without a reply are counted apart. With one failure
// and one prose reply the status says "1 of 1 reply", not "1 of 2", because the failed chunk gave
// no reply to judge. When several chunks fail, the text of the first failure is the one shown.
TEST(DatasetBuilderTest, TheClosingStatusSaysWhyChunksGaveNoPairs) {
  const struct {
    const char* name;
    QStringList replies;  // "!" + text: the engine fails with that text
    QString status;
  } cases[] = {
      {"every reply usable", {"[]", R"([{"q": "Q", "a": "A"}])"}, "Finished! 1 Pairs generated."},
      {"no reply usable", {"Sure! Here are questions:", "Q: what? A: that", "```\nnot json\n```"},
       "Finished! 0 Pairs generated. 3 of 3 replies held no usable JSON array."},
      {"some usable", {R"([{"q": "Q", "a": "A"}])", "prose"},
       "Finished! 1 Pairs generated. 1 of 2 replies held no usable JSON array."},
      {"the engine failing", {"!Exception: out of memory", "prose"},
       "Finished! 0 Pairs generated. 1 of 1 reply held no usable JSON array. 1 chunk got no reply: "
       "Exception: out of memory"},
      {"the engine failing twice", {"!Exception: first", "!Exception: second"},
       "Finished! 0 Pairs generated. 2 chunks got no reply: Exception: first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto engine = std::make_shared<ScriptedEngine>();
    int call = 0;
    const QStringList replies = c.replies;
    engine->reply = [&call, replies](const QString&) {
      // The counter steps on before a failure is thrown, so the next chunk gets the next scripted
      // reply. Past the end, value() gives an empty string instead of reading out of range.
      const QString reply = replies.value(call++);
      if (reply.startsWith(QLatin1Char('!'))) throw std::runtime_error(reply.mid(1).toStdString());
      return reply;
    };
    QStringList chunks;
    // One chunk per reply keeps the two lists in step; the chunk texts play no part in the result.
    for (int i = 0; i < replies.size(); ++i) chunks << QStringLiteral("chunk %1").arg(i);
    DatasetBuilderNotifier n(chunksOf(chunks), engineOf(engine));
    awaitTask(n.startGeneration(7, QStringLiteral("Make pairs.")));
    EXPECT_EQ(n.state().currentStatus, c.status);
  }
}

TEST(DatasetBuilderTest, ARunWalksTheChunksInOrder) {
  auto engine = std::make_shared<ScriptedEngine>();
  int calls = 0;
  // Answers are numbered by call, not by success: the second call throws, so the run ends with Q1
  // and Q3. A gap in the numbers therefore shows which chunk was skipped.
  engine->reply = [&calls](const QString&) {
    ++calls;
    // The text of an AppError reaches the status with "Exception: " in front, as the final state
    // below shows.
    if (calls == 2) throw AppError(QStringLiteral("engine hiccup"));  // skipped silently
    return QStringLiteral(R"([{"q": "Q%1", "a": "A%1"}])").arg(calls);
  };
  QList<qint64> asked;
  DatasetBuilderNotifier n(chunksOf(QStringList{"one", "two", "three"}, &asked), engineOf(engine));
  QList<DatasetBuilderState> seen;
  // The state is copied at each signal, because the steps in between can no longer be read once
  // the run has ended.
  QObject::connect(&n, &NotifierBase::changed, [&] { seen.append(n.state()); });
  awaitTask(n.startGeneration(42, QStringLiteral("Instr")));

  EXPECT_EQ(asked, QList<qint64>{42});
  ASSERT_FALSE(seen.isEmpty());
  EXPECT_EQ(seen.first(), (DatasetBuilderState{true, 0.0, {}, "Lade Chunks..."}));
  QList<std::pair<double, QString>> steps;
  // A status may be published again with other values, so a step is taken when its text differs
  // from the last one kept. Its progress is the share of chunks already done: 0/3, 1/3, 2/3.
  for (const DatasetBuilderState& s : seen)  // each step as first published
    if (s.currentStatus.startsWith("Processing") && (steps.isEmpty() || steps.last().second != s.currentStatus))
      steps.append({s.progress, s.currentStatus});
  // Pairs of doubles compare exactly here, so the expected values are written as the same
  // divisions rather than as rounded decimals.
  EXPECT_EQ(steps, (QList<std::pair<double, QString>>{{0.0, "Processing Chunk 1 of 3..."},
                                                      {1.0 / 3.0, "Processing Chunk 2 of 3..."},
                                                      {2.0 / 3.0, "Processing Chunk 3 of 3..."}}));
  EXPECT_EQ(n.state(), (DatasetBuilderState{false, 1.0, {{"Q1", "A1"}, {"Q3", "A3"}},
                                            "Finished! 2 Pairs generated. 1 chunk got no reply: "
                                            "Exception: engine hiccup"}));

  // An assertion, since the lines below index the list. Three requests also show that the failed
  // chunk was not tried again.
  ASSERT_EQ(engine->requests.size(), 3);
  EXPECT_EQ(engine->requests[0].prompt, "Instr\n\nTEXT:\none\n\nREPLY ONLY WITH THE JSON ARRAY!");
  EXPECT_EQ(engine->requests[0].format, PromptFormat::chatML);
  EXPECT_DOUBLE_EQ(engine->requests[0].temperature, 0.3);
  // The chunks are asked about one by one, without the earlier questions and answers as context.
  EXPECT_TRUE(engine->requests[0].history.isEmpty());
}

TEST(DatasetBuilderTest, RunsThatEndEarly) {
  struct Case {
    const char* name;
    std::optional<QStringList> chunks;
    bool engineLoaded;
    DatasetBuilderState expected;
  };
  // The first two cases end the run with a reason and progress 0. With the store not open the task
  // returns too, but the state stays at loading with isGenerating still true.
  for (const Case& c : {Case{"empty bookshelf", QStringList{}, true, {false, 0.0, {}, "No data found in the bookshelf."}},
                        Case{"no engine", QStringList{"x"}, false, {false, 0.0, {}, "AI Engine not loaded."}},
                        Case{"store not open", std::nullopt, true, {true, 0.0, {}, "Lade Chunks..."}}}) {
    SCOPED_TRACE(c.name);
    auto engine = std::make_shared<ScriptedEngine>();
    // The lambda is wrapped by hand because both branches of the conditional need one common type.
    EngineSource source = c.engineLoaded ? engineOf(engine) : EngineSource([] { return nullptr; });
    DatasetBuilderNotifier n(chunksOf(c.chunks), source);
    awaitTask(n.startGeneration(1, QStringLiteral("I")));
    EXPECT_EQ(n.state(), c.expected);
    EXPECT_TRUE(engine->requests.isEmpty());
  }
}

TEST(DatasetBuilderTest, CancelFinishesTheChunkInProgressThenEnds) {
  auto engine = std::make_shared<ScriptedEngine>();
  engine->holdReplies = true;
  DatasetBuilderNotifier n(chunksOf(QStringList{"a", "b", "c"}), engineOf(engine));
  auto run = n.startGeneration(1, QStringLiteral("I"));
  // The run has reached the engine before startGeneration() returns, so no event loop is needed
  // before cancelling.
  ASSERT_EQ(engine->heldCount(), 1);

  // Cancelling shows in the state at once, while the engine still owes its reply.
  n.stopGeneration();
  EXPECT_FALSE(n.state().isGenerating);
  EXPECT_EQ(n.state().currentStatus, "Cancelled.");

  engine->release(0, QStringLiteral(R"([{"q": "Q", "a": "A"}])"));
  awaitTask(std::move(run));
  // The count does not fall when a reply is released, so 1 means that chunks "b" and "c" never
  // reached the engine.
  EXPECT_EQ(engine->heldCount(), 1) << "no further chunk is asked for";
  // The late reply still counts: its pair is kept, and the usual closing status replaces
  // "Cancelled.".
  EXPECT_EQ(n.state(), (DatasetBuilderState{false, 1.0, {{"Q", "A"}}, "Finished! 1 Pairs generated."}));
}

TEST(DatasetBuilderTest, AnOlderRunNeverPublishesIntoANewerOne) {
  auto engine = std::make_shared<ScriptedEngine>();
  engine->holdReplies = true;
  DatasetBuilderNotifier n(chunksOf(QStringList{"only"}), engineOf(engine));
  auto older = n.startGeneration(1, QStringLiteral("old"));
  n.stopGeneration();
  auto newer = n.startGeneration(2, QStringLiteral("new"));
  // Held replies are numbered in the order of the requests: 0 belongs to the older run, 1 to the
  // newer. The older one is released first, while the newer still waits, which is when it could
  // overwrite the newer state.
  ASSERT_EQ(engine->heldCount(), 2);

  engine->release(0, QStringLiteral(R"([{"q": "stale", "a": "stale"}])"));
  awaitTask(std::move(older));
  EXPECT_EQ(n.state(), (DatasetBuilderState{true, 0.0, {}, "Processing Chunk 1 of 1..."}));

  engine->release(1, QStringLiteral(R"([{"q": "fresh", "a": "fresh"}])"));
  awaitTask(std::move(newer));
  EXPECT_EQ(n.state(), (DatasetBuilderState{false, 1.0, {{"fresh", "fresh"}}, "Finished! 1 Pairs generated."}));
}

TEST(DatasetBuilderTest, ExportWritesOneMessagesObjectPerLine) {
  auto engine = std::make_shared<ScriptedEngine>();
  engine->reply = [](const QString&) {
    return QStringLiteral(R"([{"q": "Was ist \"Öl\"?", "a": "Fett/Öl 😀\nZeile\t\\ \u0001"}, {"q": "", "a": "B"}])");
  };
  DatasetBuilderNotifier n(chunksOf(QStringList{"c"}), engineOf(engine));
  EXPECT_EQ(awaitTask(n.exportToJsonl()), std::nullopt) << "nothing to export yet";

  awaitTask(n.startGeneration(1, QStringLiteral("I")));
  ASSERT_EQ(n.state().generatedPairs.size(), 2);
  const std::optional<QString> path = awaitTask(n.exportToJsonl());
  ASSERT_TRUE(path);
  EXPECT_TRUE(QFileInfo(*path).fileName().startsWith("dataset_"));
  EXPECT_TRUE(path->endsWith(".jsonl"));
  QFile f(*path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // Characters beyond ASCII are expected as plain UTF-8 bytes and the slash unescaped; quotes,
  // backslashes and control characters are escaped. A hex escape in C++ runs on over every hex
  // digit that follows, so a letter from a to f right after \x96 would change the byte. The pair
  // with an empty question is written as well.
  const QByteArray expected =
      "{\"messages\":[{\"role\":\"user\",\"content\":\"Was ist \\\"\xC3\x96l\\\"?\"},"
      "{\"role\":\"assistant\",\"content\":\"Fett/\xC3\x96l \xF0\x9F\x98\x80\\nZeile\\t\\\\ \\u0001\"}]}\n"
      "{\"messages\":[{\"role\":\"user\",\"content\":\"\"},{\"role\":\"assistant\",\"content\":\"B\"}]}\n";
  EXPECT_EQ(f.readAll(), expected);
}

TEST(DatasetReplyTest, JsonlKeepsALoneSurrogateAsAnEscape) {
  // 0xD83D is the first half of a surrogate pair. Followed by "x" it forms no character and has no
  // UTF-8 encoding, so an escape is the way to keep it.
  const QString lone = QString(QChar(0xD83D)) + QStringLiteral("x");
  EXPECT_EQ(dataset_reply::toJsonl({{lone, "\x1f"}}),
            QByteArray("{\"messages\":[{\"role\":\"user\",\"content\":\"\\ud83dx\"},"
                       "{\"role\":\"assistant\",\"content\":\"\\u001f\"}]}\n"));
}

// The builder the screen uses reads the chosen bookshelf's chunks from the
// vector store, in store order, and nothing of the other shelves.
TEST(DatasetBuilderStoreTest, ReadsTheChosenCollectionsChunksInStoreOrder) {
  // Tests in one process share the default store path, so what an earlier test left there must go
  // before this container opens the store.
  QDir(VectorStore::defaultPath()).removeRecursively();
  ServiceContainer container;
  auto engine = std::make_shared<ScriptedEngine>();
  engine->reply = [](const QString&) { return QStringLiteral("[]"); };
  test::presetEngine(container, engine);
  auto builder = container.read(datasetBuilderProvider);

  // The store is not open yet: the run waits at loading and asks nothing.
  awaitTask(builder->startGeneration(1, "I"));
  EXPECT_EQ(builder->state().currentStatus, "Lade Chunks...");
  EXPECT_TRUE(engine->requests.isEmpty());

  // Awaiting the future opens the store, so this has to come after the run that expects it closed.
  auto store = awaitTask(container.read(vectorStoreProvider)->future());
  const qint64 chosen = awaitTask(store->putCollection({0, "Chosen", "", "#BB86FC"}));
  const qint64 other = awaitTask(store->putCollection({0, "Other", "", "#BB86FC"}));
  const qint64 empty = awaitTask(store->putCollection({0, "Empty", "", "#BB86FC"}));
  auto chunks = [](QStringList texts) {
    QList<DocumentChunk> out;
    for (const QString& t : texts) out.append({0, t, test::unitVector(qHash(t)), 0, {}});
    return out;
  };
  const QDateTime now = QDateTime::currentDateTime();
  // The other shelf's document is stored between the two of the chosen one, so reading without a
  // filter would put b1 between a2 and a3.
  awaitTask(store->putDocument({0, "one.txt", now, 2, chosen, 0}, chunks({"a1", "a2"})));
  awaitTask(store->putDocument({0, "else.txt", now, 1, other, 0}, chunks({"b1"})));
  awaitTask(store->putDocument({0, "two.txt", now, 1, chosen, 0}, chunks({"a3"})));

  awaitTask(builder->startGeneration(chosen, "I"));
  QStringList prompts;
  for (const auto& r : engine->requests) prompts.append(r.prompt);
  EXPECT_EQ(prompts, (QStringList{DatasetBuilderNotifier::chunkPrompt("I", "a1"),
                                  DatasetBuilderNotifier::chunkPrompt("I", "a2"),
                                  DatasetBuilderNotifier::chunkPrompt("I", "a3")}));

  // Without this the requests of the run before would still be listed and the last check would
  // fail.
  engine->requests.clear();
  awaitTask(builder->startGeneration(empty, "I"));
  EXPECT_EQ(builder->state().currentStatus, "No data found in the bookshelf.");
  EXPECT_TRUE(engine->requests.isEmpty());
}

// The playground and the dataset builder write chatML, and the model's own
// template when the settings choose it.
TEST(TrainerFormatTest, TheToolsFollowTheSettingsOnlyIntoTheModelsOwnTemplate) {
  QDir(VectorStore::defaultPath()).removeRecursively();
  ServiceContainer container;
  // A preferences file of its own keeps the formats set below out of the preferences other tests
  // read. It must be preset before the settings are first read.
  container.preset(settingsPreferencesProvider,
                   std::make_shared<PreferencesStore>(test::freshDir() + "/preferences.ini"));
  auto engine = std::make_shared<ScriptedEngine>();
  engine->reply = [](const QString&) { return QStringLiteral("[]"); };
  test::presetEngine(container, engine);
  auto store = awaitTask(container.read(vectorStoreProvider)->future());
  const qint64 collection = awaitTask(store->putCollection({0, "Shelf", "", "#BB86FC"}));
  awaitTask(store->putDocument({0, "one.txt", QDateTime::currentDateTime(), 1, collection, 0},
                               {{0, "a1", test::unitVector(1), 0, {}}}));
  auto playground = container.read(playgroundProvider);
  auto builder = container.read(datasetBuilderProvider);

  // Both tools were created before the loop, so they must pick up the setting when they send, not
  // when they are made.
  for (const PromptFormat format : allPromptFormats()) {
    SCOPED_TRACE(promptFormatName(format).toStdString());
    container.read(settingsProvider)->setPromptFormat(format);
    // Choosing any format but autoFromModel leaves the tools at chatML.
    const PromptFormat expected = format == PromptFormat::autoFromModel ? format : PromptFormat::chatML;
    engine->requests.clear();
    awaitTask(playground->sendMessage(QStringLiteral("Hi")));
    awaitTask(builder->startGeneration(collection, "I"));
    // The shelf holds a single chunk, so the builder adds one request to the playground's one, and
    // the order of the two awaits fixes the indexes.
    ASSERT_EQ(engine->requests.size(), 2);
    EXPECT_EQ(engine->requests[0].format, expected) << "playground";
    EXPECT_EQ(engine->requests[1].format, expected) << "dataset builder";
  }
}

}  // namespace
