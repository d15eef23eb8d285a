// The chat's exchanges on a real store, with a scripted engine where the
// exact answer matters and the tiny embedder for the document context.

#include "await_task.h"
#include "recording_engine.h"
#include "scripted_engine.h"
#include "test_env.h"
#include "wait_until.h"

#include "ai/ai_providers.h"
#include "ai/gguf_text_engine.h"
#include "chat/chat_controller.h"
#include "chat/chat_providers.h"
#include "knowledge/knowledge_controller.h"
#include "knowledge/knowledge_providers.h"
#include "knowledge/rag_recipe.h"
#include "knowledge/rag_retriever.h"
#include "knowledge/vector_store.h"
#include "platform/preferences_store.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"
#include "storage/app_database.h"
#include "storage/storage_providers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

// Failures show texts as text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace vantrell;
using test::awaitTask;
using test::ScriptedEngine;

namespace {


// Reads everything from one service container, so the controller, the database and the settings
// seen by a test are the same objects the chat uses. Tests choose an engine, send messages with
// awaitTask and then compare three things: the rows stored, the requests the engine received and
// the states in `shown`.
class ChatControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The vector store lies at a fixed path outside the container. Vectors left by an earlier
    // test, perhaps of another dimension, would otherwise be found by this one.
    QDir(VectorStore::defaultPath()).removeRecursively();
    // Set before the controller is read, so that nothing built along with it can pick up other
    // preferences.
    container.preset(settingsPreferencesProvider,
                     std::make_shared<PreferencesStore>(test::freshDir() + "/preferences.ini"));
    controller = container.read(chatControllerProvider);
    // Keeps a copy of the state at every change, so tests can check the whole sequence and not
    // only the final state, which is idle again after each exchange.
    QObject::connect(controller.get(), &NotifierBase::changed,
                     [this] { shown.append(controller->state()); });
  }

  void useScriptedEngine() { test::presetEngine(container, engine); }

  // The real tiny model with a small context window, recording each prompt.
  std::shared_ptr<test::RecordingEngine> useTinyModel(int contextWindow, const QString& path = VANTRELL_TINY_LLAMA_PATH) {
    // Kept in the fixture besides the recording wrapper, so that a test can count tokens with the
    // very model that answered.
    tiny = std::make_shared<GgufTextEngine>();
    awaitTask(tiny->initialize(path, contextWindow));
    auto recording = std::make_shared<test::RecordingEngine>(tiny);
    test::presetEngine(container, recording);
    return recording;
  }

  // A stored conversation of `turns` messages, user and answer by turns, each
  // about `words` tokens long and tagged with its number ("Turn 07:").
  qint64 longConversation(int turns, int words) {
    // Rows go straight into the database, past the controller, so no engine runs and `shown` stays
    // empty.
    ChatSessionsCompanion session;
    session.title = QStringLiteral("Long");
    const qint64 id = awaitTask(db()->insertSession(session));
    for (int i = 0; i < turns; ++i) {
      ChatMessagesCompanion row;
      row.sessionId = id;
      // Even numbers are the user's and odd ones the model's, so an even count of turns ends with
      // an answer and a new question fits after it.
      row.role = i % 2 ? QStringLiteral("ai") : QStringLiteral("user");
      row.textContent = QStringLiteral("Turn %1:").arg(i, 2, 10, QLatin1Char('0')) + QString(" story").repeated(words);
      awaitTask(db()->insertMessage(row));
    }
    return id;
  }

  std::shared_ptr<AppDatabase> db() { return container.read(dbProvider); }
  QList<ChatSession> sessions() {
    // The list is a live query that starts out loading. Its rows count only after the first
    // result, and `live` is held until they are copied out.
    auto live = db()->watchAllSessions();
    EXPECT_TRUE(test::waitUntil([&] { return !live->state().isLoading(); }));
    return live->rows();
  }
  QList<ChatMessage> messages(qint64 session) { return awaitTask(db()->getMessagesForSession(session)); }
  std::optional<qint64> current() { return container.read(currentSessionIdProvider)->state(); }

  // The file is closed, and so fully written, when `f` goes out of scope at the return; callers
  // can read the path at once.
  QString file(const QString& name, const QByteArray& bytes) {
    const QString path = test::freshDir("files") + "/" + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }

  // A bookshelf holding one small document, imported with the tiny embedder.
  qint64 collectionWithDocument(const QString& name, const QByteArray& text) {
    // Importing computes the vectors, so the embedder has to be set before the document is
    // imported.
    container.read(settingsProvider)->setEmbeddingModelPath(VANTRELL_TINY_EMBED_PATH);
    auto knowledge = container.read(knowledgeControllerProvider);
    const qint64 collection = awaitTask(knowledge->createCollection("Manuals"));
    awaitTask(knowledge->importDocument(file(name, text), RagRecipe::chatAttachment(), collection));
    return collection;
  }

  // The first member, so it is destroyed last, after the handles that tests took out of it.
  ServiceContainer container;
  std::shared_ptr<ChatController> controller;
  std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
  std::shared_ptr<GgufTextEngine> tiny;
  QList<ChatGenerationState> shown;
};

TEST_F(ChatControllerTest, FirstMessageNamesTheSessionAfterItsFirstTwentyCharacters) {
  useScriptedEngine();
  struct Case {
    // The second row is one character over the limit: its first twenty characters, "twenty-one
    // character", are kept and three dots are added.
    QString text;
    qsizetype length;  // of text: the two sides of the limit
    QString title;
  };
  const Case cases[] = {
      {"exactly twenty chars", 20, "exactly twenty chars"},
      {"twenty-one characters", 21, "twenty-one character..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    // Guards the table itself: a reworded text that no longer sits at the limit would test
    // nothing.
    ASSERT_EQ(c.text.size(), c.length);
    // Sending without a session creates one and makes it current, so each row gets its own title.
    awaitTask(controller->sendMessage(std::nullopt, c.text));
    const QList<ChatSession> all = sessions();
    ASSERT_FALSE(all.isEmpty());
    EXPECT_EQ(all.first().title, c.title);  // newest first
    EXPECT_EQ(current(), all.first().id);
  }
}

TEST_F(ChatControllerTest, BlankMessageDoesNothing) {
  useScriptedEngine();
  // Text of white space alone must leave no trace at all: no session, no request and not even a
  // passing change of state.
  awaitTask(controller->sendMessage(std::nullopt, " \t\n "));
  EXPECT_TRUE(sessions().isEmpty());
  EXPECT_FALSE(current().has_value());
  EXPECT_TRUE(engine->requests.isEmpty());
  EXPECT_TRUE(shown.isEmpty());
}

TEST_F(ChatControllerTest, AnswerGrowsOnScreenWithoutMarkersAndIsStored) {
  useScriptedEngine();
  // The pieces add "Hel", nothing, "lo" and "!", which makes "Hello!". Markers are removed whether
  // they fill a piece, follow text or come before it.
  engine->pieces = {"Hel", "<|end|><|im_end|>", "lo<|eot_id|>", "<|file_separator|>!"};
  awaitTask(controller->sendMessage(std::nullopt, "Hi there"));

  const qint64 s = *current();
  const QList<ChatMessage> stored = messages(s);
  ASSERT_EQ(stored.size(), 2);
  EXPECT_EQ(stored[0].role, "user");
  EXPECT_EQ(stored[0].textContent, "Hi there");
  EXPECT_EQ(stored[1].role, "ai");
  EXPECT_EQ(stored[1].textContent, "Hello!");

  // Generating with nothing, then the answer as it grows (the marker-only
  // piece shows nothing new), then idle.
  const QList<ChatGenerationState> expected = {
      {true, "", true}, {true, "Hel", true}, {true, "Hello", true}, {true, "Hello!", true}, {false, ""}};
  // Five states for four pieces: the start, three that add text, and idle. Comparing the whole
  // list also catches an extra change for the marker-only piece.
  EXPECT_EQ(shown, expected);

  // Without a bookshelf the prompt is the text alone; the history ends with it.
  ASSERT_EQ(engine->requests.size(), 1);
  const ScriptedEngine::Request& r = engine->requests[0];
  EXPECT_EQ(r.prompt, "Hi there");
  // The question is already part of the history when the engine is called, and the prompt repeats
  // it as the last turn.
  ASSERT_EQ(r.history.size(), 1);
  EXPECT_EQ(r.history[0].role, "user");
  EXPECT_EQ(r.history[0].content, "Hi there");
  // This test changes no settings, so these are the values that fresh preferences give.
  EXPECT_EQ(r.format, PromptFormat::chatML);
  EXPECT_DOUBLE_EQ(r.temperature, 0.7);
  EXPECT_EQ(r.topK, 40);
}

TEST_F(ChatControllerTest, DocumentContextBuildsThePromptAndTheSourcesRoundTrip) {
  useScriptedEngine();
  const qint64 collection = collectionWithDocument("pump.txt", "The pump needs new valves every spring.");
  // Choosing the bookshelf is what turns retrieval on for the next message; importing the document
  // alone does not put it into the prompt.
  container.read(activeChatCollectionProvider)->set(collection);
  engine->pieces = {"Every spring."};
  awaitTask(controller->sendMessage(std::nullopt, "When are valves due?"));

  ASSERT_EQ(engine->requests.size(), 1);
  // Compared character by character, so any change to the wording or the blank lines of the prompt
  // has to be made here as well.
  const QString expectedPrompt = QStringLiteral(
      "You are Vantrell, a professional, intelligent, and helpful assistant.\n"
      "You have the following document excerpts. Use this information as a foundation to answer the user's "
      "question in detail, clearly, and with a natural flow.\n"
      "If the documents contain the answer, explain the context in detail.\n"
      "If the documents contain absolutely no relevant information to the question, politely inform the user "
      "instead of inventing something.\n"
      "\n"
      "### DOCUMENT CONTEXT:\n"
      "--- Excerpt 1 (Source: pump.txt) ---\n"
      "The pump needs new valves every spring.\n"
      "\n"
      "\n\n### USER QUESTION:\n"
      "When are valves due?\n");
  EXPECT_EQ(engine->requests[0].prompt, expectedPrompt);
  // This state stands while the excerpts are looked up, before the engine is asked, and it can
  // already be stopped.
  EXPECT_TRUE(shown.contains(ChatGenerationState{true, "Querying documents ...", true}));

  const qint64 s = *current();
  // The sources are stored in the same text column as the answer: the answer, the separator
  // "|||SOURCES|||", then a JSON array. The static helpers of the controller take the two parts
  // apart again.
  const QString answer = messages(s).last().textContent;
  // Each source keeps where its document lies (a text file has no pages).
  ASSERT_TRUE(answer.startsWith(QStringLiteral("Every spring.|||SOURCES|||[{"))) << answer.toStdString();
  EXPECT_EQ(ChatController::answerText(answer), "Every spring.");
  // Each source text starts with the file name in brackets on a line of its own, followed by the
  // excerpt as it was sent.
  EXPECT_EQ(ChatController::sourcesOf(answer), QStringList{"[pump.txt]\nThe pump needs new valves every spring."});
  const QList<ChatController::Source> entries = ChatController::sourceEntriesOf(answer);
  ASSERT_EQ(entries.size(), 1);
  EXPECT_TRUE(entries[0].path.endsWith(QStringLiteral("/pump.txt")) && QFileInfo(entries[0].path).isAbsolute() &&
              QFileInfo::exists(entries[0].path))
      << entries[0].path.toStdString();
  EXPECT_EQ(entries[0].page, std::nullopt);
  // Answers stored before locations were kept list plain texts.
  EXPECT_EQ(ChatController::sourceEntriesOf(QStringLiteral("Old.|||SOURCES|||[\"[a.pdf]\\nalpha\"]")),
            (QList<ChatController::Source>{{"[a.pdf]\nalpha", "", std::nullopt}}));

  // The next exchange sends the earlier answer back without its sources.
  container.read(activeChatCollectionProvider)->set(std::nullopt);
  // With the bookshelf deselected the prompt is the bare text again. The history holds the first
  // question, its answer and this message.
  awaitTask(controller->sendMessage(s, "Thanks"));
  ASSERT_EQ(engine->requests.size(), 2);
  const QList<PromptTurn>& history = engine->requests[1].history;
  ASSERT_EQ(history.size(), 3);
  EXPECT_EQ(history[1].role, "ai");
  EXPECT_EQ(history[1].content, "Every spring.");
  EXPECT_EQ(engine->requests[1].prompt, "Thanks");
}

TEST_F(ChatControllerTest, RetrievalThatFailsLeavesThePromptAlone) {
  // A bookshelf is chosen but no embedding model is set: retrieval fails
  // silently and the question goes to the model alone, without sources.
  useScriptedEngine();
  const qint64 collection = awaitTask(container.read(knowledgeControllerProvider)->createCollection("Empty"));
  container.read(activeChatCollectionProvider)->set(collection);
  engine->pieces = {"ok"};
  awaitTask(controller->sendMessage(std::nullopt, "question"));
  ASSERT_EQ(engine->requests.size(), 1);
  EXPECT_EQ(engine->requests[0].prompt, "question");
  // Comparing the whole stored text also shows that no separator and no empty source list were
  // added.
  EXPECT_EQ(messages(*current()).last().textContent, "ok");
}

TEST_F(ChatControllerTest, AnEmbedderThatDoesNotFitTheStoredVectorsBecomesANotice) {
  useScriptedEngine();
  // The order matters: the document is stored with 384-dimension vectors first, and only then does
  // the setting change to the 768-dimension model. The question's vector then cannot be compared
  // with the stored ones.
  const qint64 collection = collectionWithDocument("pump.txt", "The pump needs new valves every spring.");
  container.read(activeChatCollectionProvider)->set(collection);
  container.read(settingsProvider)->setEmbeddingModelPath(VANTRELL_TINY_EMBED_768_PATH);
  engine->pieces = {"answer without the documents"};
  awaitTask(controller->sendMessage(std::nullopt, "When are valves due?"));

  // Unlike a missing embedder, which is passed over in silence, this failure ends the exchange
  // before the engine is asked, so the scripted answer must not appear.
  EXPECT_TRUE(engine->requests.isEmpty());
  const QList<ChatMessage> stored = messages(*current());
  ASSERT_EQ(stored.size(), 2);
  // Notices are stored with the role "system", which keeps them apart from answers.
  EXPECT_EQ(stored[1].role, "system");
  EXPECT_EQ(stored[1].textContent,
            "Fehler: Exception: The embedding model gives 768-dimension vectors, but the knowledge base holds "
            "384-dimension vectors. Change the embedder in the settings to wipe the knowledge base, or choose a "
            "384-dimension model.");
  EXPECT_EQ(controller->state(), ChatGenerationState{});
}

TEST_F(ChatControllerTest, FailuresBecomeNoticesAndTheStateReturnsToIdle) {
  struct Case {
    const char* name;
    // False leaves the container without a preset engine, so the real lookup runs and finds no
    // model chosen; failAfter then has no effect.
    bool scripted;
    int failAfter;
    QString notice;
  };
  const Case cases[] = {
      {"no model chosen", false, -1, "Fehler: Exception: Please select a model in the settings."},
      {"stream breaks after a piece", true, 1, "Fehler: Exception: scripted failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own container, since an engine preset for one must not be there for the
    // other. The fixture's container and controller play no part here.
    ServiceContainer local;
    local.preset(settingsPreferencesProvider,
                 std::make_shared<PreferencesStore>(test::freshDir() + "/preferences.ini"));
    if (c.scripted) {
      auto scripted = std::make_shared<ScriptedEngine>();
      scripted->pieces = {"partial", "lost"};
      // One piece arrives before the failure, so "partial" has been received but must not be
      // stored.
      scripted->failAfter = c.failAfter;
      test::presetEngine(local, scripted);
    }
    auto chat = local.read(chatControllerProvider);
    awaitTask(chat->sendMessage(std::nullopt, "hello"));
    // The session exists even though the exchange failed: the question is stored first, and the
    // notice needs a place to go.
    const qint64 s = *local.read(currentSessionIdProvider)->state();
    const QList<ChatMessage> stored = awaitTask(local.read(dbProvider)->getMessagesForSession(s));
    ASSERT_EQ(stored.size(), 2) << "the question and the notice; no partial answer";
    EXPECT_EQ(stored[1].role, "system");
    EXPECT_EQ(stored[1].textContent, c.notice);
    EXPECT_EQ(chat->state(), ChatGenerationState{});
  }
}

TEST_F(ChatControllerTest, AHistoryFarLongerThanTheWindowKeepsItsNewestTurnsAndGetsAnAnswer) {
  auto recording = useTinyModel(512);
  // Thirty turns of a little over 60 tokens each are several times the window of 512, so most of
  // them have to be left out.
  const qint64 s = longConversation(30, 60);  // about 1900 tokens of history
  awaitTask(controller->sendMessage(s, QStringLiteral("What happened last?")));

  const QList<ChatMessage> stored = messages(s);
  // The 30 turns, the question and the answer. Trimming affects only what is sent; the stored
  // conversation keeps every turn.
  ASSERT_EQ(stored.size(), 32);
  EXPECT_EQ(stored.last().role, "ai") << stored.last().textContent.toStdString();
  ASSERT_EQ(recording->requests.size(), 1);
  const test::RecordingEngine::Request& r = recording->requests[0];
  EXPECT_EQ(r.prompt, "What happened last?");
  ASSERT_FALSE(r.history.isEmpty());
  EXPECT_EQ(r.history.last().content, "What happened last?") << "the newest turn is the question itself";
  // The newest turns are there, the oldest are not, and nothing is cut in half.
  const QString rendered = r.rendered();
  EXPECT_TRUE(rendered.contains("Turn 29:"));
  EXPECT_TRUE(rendered.contains("Turn 28:"));
  EXPECT_FALSE(rendered.contains("Turn 00:"));
  EXPECT_FALSE(rendered.contains("Turn 10:"));
  // The last entry is the question, which has no such ending, so the loop stops before it. A turn
  // that lost its end would no longer finish with all 60 words.
  for (qsizetype i = 0; i + 1 < r.history.size(); ++i)
    EXPECT_TRUE(r.history[i].content.endsWith(QString(" story").repeated(60))) << "turn " << i << " is whole";
}

TEST_F(ChatControllerTest, AQuestionTooLongForTheWindowIsRefusedInWordsAndTheChatGoesOn) {
  useTinyModel(512);
  // More than 600 tokens in one message cannot fit a window of 512 even with an empty history, so
  // leaving out older turns does not help.
  const QString huge = QStringLiteral("Please read:") + QString(" story").repeated(600);
  awaitTask(controller->sendMessage(std::nullopt, huge));
  const qint64 s = *current();
  QList<ChatMessage> stored = messages(s);
  ASSERT_EQ(stored.size(), 2);
  EXPECT_EQ(stored[1].role, "system");
  // The two numbers come from the tokenizer, so the pattern captures them and the lines below
  // check only their range.
  const QRegularExpression sentence(QStringLiteral(
      "^This message is too long for the model's context window \\((\\d+) tokens; at most (\\d+) fit\\)\\. "
      "Shorten it or raise the context window in System Settings\\.$"));
  const QRegularExpressionMatch match = sentence.match(stored[1].textContent);
  ASSERT_TRUE(match.hasMatch()) << stored[1].textContent.toStdString();
  // The count includes the 600 repeated words and the text before them. The limit reported must
  // stay under 384, three quarters of the 512-token window.
  EXPECT_GT(match.captured(1).toInt(), 600);
  EXPECT_GT(match.captured(2).toInt(), 300);
  EXPECT_LT(match.captured(2).toInt(), 384);
  EXPECT_EQ(controller->state(), ChatGenerationState{});

  // The refused question stays in the conversation but does not block it.
  // A message that fills most of the window keeps the random model's answer short.
  awaitTask(controller->sendMessage(s, QStringLiteral("Then just say hello.") + QString(" story").repeated(180)));
  stored = messages(s);
  // The refused question, its notice, this question and its answer.
  ASSERT_EQ(stored.size(), 4);
  EXPECT_EQ(stored[3].role, "ai") << stored[3].textContent.toStdString();
}

// The model that never ends by itself: it writes "[INST]" until its 4096 new
// tokens are done, unless stopped.
TEST_F(ChatControllerTest, StopStoresTheAnswerWrittenSoFarAndTheNextMessageIsAnsweredAgain) {
  useTinyModel(8192, VANTRELL_TINY_MARKER_PATH);
  controller->stop();  // nothing under way: nothing happens
  EXPECT_TRUE(shown.isEmpty());

  std::optional<qint64> session;
  // The first round creates the session and the second continues it, which shows that a stop does
  // not carry over to the next message.
  for (const QString& question : {QStringLiteral("Hi"), QStringLiteral("Again")}) {
    SCOPED_TRACE(question.toStdString());
    shown.clear();
    // Not awaited yet: the exchange has to be still running when stop() is called. The task is
    // kept and awaited after the stop.
    QCoro::Task<void> sending = controller->sendMessage(session, question);
    ASSERT_TRUE(test::waitUntil([&] { return !controller->state().responseText.isEmpty(); }));
    EXPECT_TRUE(controller->state().canStop);
    // stop() only asks for the end. The state stays generating, now without the offer to stop,
    // until the task has stored the answer and finished.
    controller->stop();
    EXPECT_TRUE(controller->state().isGenerating);
    EXPECT_FALSE(controller->state().canStop) << "a stop is asked for once";
    awaitTask(std::move(sending));
    EXPECT_EQ(controller->state(), ChatGenerationState{});

    session = current();
    const QList<ChatMessage> stored = messages(*session);
    // Two rows for each round, the question and its answer; a stopped answer is stored as an
    // ordinary one, without a notice.
    ASSERT_EQ(stored.size(), question == "Hi" ? 2 : 4);
    EXPECT_EQ(stored.last().role, "ai");
    const QString answer = stored.last().textContent;
    ASSERT_FALSE(answer.isEmpty());
    // "[INST]" has 6 characters. An answer torn at 20 characters would give 20 / 6 = 3 repeats, 18
    // characters, and would not match.
    EXPECT_EQ(answer, QStringLiteral("[INST]").repeated(int(answer.size() / 6))) << "whole pieces, nothing torn";
    EXPECT_LT(answer.size() / 6, 4096) << "stopped long before the model's limit";
    // What was on screen last is what is stored.
    ASSERT_GE(shown.size(), 2);
    // The last state is idle and has no text, so the answer's final text is in the one before it.
    EXPECT_EQ(shown[shown.size() - 2].responseText, answer);
  }
}

TEST_F(ChatControllerTest, AModelTemplateThatFailsIsToldOnceAndEveryQuestionIsStillAnswered) {
  // The model's own template is used only with this format; with another one the broken template
  // would not come into play.
  container.read(settingsProvider)->setPromptFormat(PromptFormat::autoFromModel);
  // Its template copes with a first question and fails once an answer is in the history.
  auto recording = useTinyModel(512, VANTRELL_TINY_BROKEN_TEMPLATE_PATH);

  std::optional<qint64> session;
  // "One" has no answer before it, so the template works. "Two" is the first with an answer in its
  // history, so the template fails and the notice is stored. "Three" fails the same way but must
  // not repeat the notice.
  for (const QString& question : {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")}) {
    SCOPED_TRACE(question.toStdString());
    // The wait that follows also ends when the task is done, so an exchange that finishes without
    // showing any text does not run into the time limit.
    QCoro::Task<void> sending = controller->sendMessage(session, question);
    // The first words are enough; the random model would go on to the window's end.
    ASSERT_TRUE(test::waitUntil([&] { return !controller->state().responseText.isEmpty() || sending.isReady(); }));
    controller->stop();
    awaitTask(std::move(sending));
    session = current();
    ASSERT_EQ(messages(*session).last().role, "ai");
  }

  QStringList roles;
  QStringList notices;
  for (const ChatMessage& m : messages(*session)) {
    roles.append(m.role);
    if (m.role == "system") notices.append(m.textContent);
  }
  // The notice stands before the first answer written in chatML.
  EXPECT_EQ(roles, QStringList({"user", "ai", "user", "system", "ai", "user", "ai"}));
  // The notice carries the template's own error text, so the user can see why the format changed.
  EXPECT_EQ(notices, QStringList{ChatController::templateFallbackNotice(
                         "Jinja Exception: This template cannot write an assistant turn.")});
  ASSERT_EQ(recording->requests.size(), 3);
  // The fallback changes neither the setting nor the request: the engine is still asked for the
  // model's format each time.
  for (const auto& r : recording->requests) EXPECT_EQ(r.format, PromptFormat::autoFromModel);
}

TEST_F(ChatControllerTest, TheBestExcerptsThatFitAreSentAndOnlyTheyAreListedAsSources) {
  // A window that holds the best excerpt or two of the ~300-token chunks,
  // not all of them, whichever the search ranks first.
  auto recording = useTinyModel(1024);
  const qint64 collection =
      collectionWithDocument("long.txt", QString("The pump needs new valves. ").repeated(240).toUtf8());
  // Used for the direct search below and for the chat, so both rank the chunks for the same words.
  const QString question = QStringLiteral("When are valves due?");
  // What retrieval finds, best first: more than the window holds.
  const QList<DocumentChunk> found =
      awaitTask(container.read(ragRetrieverProvider)->getRawChunksForQuestion(question, collection, std::nullopt));
  // With a single chunk, "at least one sent" and "not all sent" could not both hold.
  ASSERT_GE(found.size(), 2);

  container.read(activeChatCollectionProvider)->set(collection);
  awaitTask(controller->sendMessage(std::nullopt, question));
  const QList<ChatMessage> stored = messages(*current());
  ASSERT_EQ(stored.size(), 2);
  EXPECT_EQ(stored[1].role, "ai") << stored[1].textContent.toStdString();
  const QStringList sources = ChatController::sourcesOf(stored[1].textContent);
  ASSERT_EQ(recording->requests.size(), 1);
  const QString prompt = recording->requests[0].prompt;
  // Every excerpt in the prompt has one such heading, so counting the headings counts the excerpts
  // sent.
  const qsizetype sent = prompt.count(QStringLiteral("--- Excerpt "));
  EXPECT_GE(sent, 1);
  EXPECT_LT(sent, found.size());
  ASSERT_EQ(sources.size(), sent) << "a source for each excerpt sent, and no other";
  for (qsizetype i = 0; i < sent; ++i) {
    // Source i must be search result i. This means that excerpts are left out from the end of the
    // ranking, not from its start.
    EXPECT_EQ(sources[i], QStringLiteral("[long.txt]\n") + found[i].content) << "the best first";
    EXPECT_TRUE(prompt.contains(found[i].content));
  }
  // Excerpts give way when space is short; the question and its heading stay whole at the end.
  EXPECT_TRUE(prompt.endsWith(QStringLiteral("### USER QUESTION:\n") + question + QStringLiteral("\n")));
  // Counted over the whole rendered request, not only the excerpts. 768 is three quarters of the
  // 1024-token window, the same share as in the test of the question that is too long.
  EXPECT_LE(awaitTask(tiny->countTokens(recording->requests[0].rendered())), 768);
}

TEST_F(ChatControllerTest, AttachingADocumentMakesASessionAndConfirmsIt) {
  container.read(settingsProvider)->setEmbeddingModelPath(VANTRELL_TINY_EMBED_PATH);
  // No session is given, so attaching creates one and names it after the file instead of after a
  // first message. No engine is set up, as none is needed.
  awaitTask(controller->attachDocument(std::nullopt, file("guide.md", "# Guide\n\nTurn the knob.")));
  const QList<ChatSession> all = sessions();
  ASSERT_EQ(all.size(), 1);
  EXPECT_EQ(all[0].title, QStringLiteral("📎 guide.md"));
  EXPECT_EQ(current(), all[0].id);
  const QList<ChatMessage> stored = messages(all[0].id);
  ASSERT_EQ(stored.size(), 1);
  EXPECT_EQ(stored[0].role, "system");
  EXPECT_EQ(stored[0].textContent, QStringLiteral("📎 The document **guide.md** has been added to the context. "
                                                  "You can now ask questions about it."));
  // The first state shown names the work under way; the idle state comes back once the document is
  // stored.
  EXPECT_EQ(shown.first(), (ChatGenerationState{true, "Analyzing Document ..."}));
  EXPECT_EQ(controller->state(), ChatGenerationState{});

  // The session's hidden bookshelf holds the document and stays out of the list.
  auto store = awaitTask(container.read(vectorStoreProvider)->future());
  // The bookshelf is tied to the session only through its name, which is made from the session's
  // id.
  const auto hidden = awaitTask(store->findCollectionByName(KnowledgeController::sessionCollectionName(
      QString::number(all[0].id))));
  ASSERT_TRUE(hidden.has_value());
  EXPECT_EQ(awaitTask(store->documentsOfCollection(hidden->id)).size(), 1);

  // A file that cannot be read: no confirmation, the session stays.
  awaitTask(controller->attachDocument(all[0].id, test::freshDir() + "/missing.txt"));
  // Still only the first confirmation: the failed import adds no row, not even a notice.
  EXPECT_EQ(messages(all[0].id).size(), 1);
  EXPECT_EQ(controller->state(), ChatGenerationState{});
  // No path (the picker was cancelled): nothing at all.
  shown.clear();
  awaitTask(controller->attachDocument(all[0].id, QString()));
  // The list was cleared just before, so even a short change to busy and back would be seen.
  EXPECT_TRUE(shown.isEmpty());
}

TEST_F(ChatControllerTest, DeletingTheCurrentSessionClearsTheSelection) {
  useScriptedEngine();
  // Both messages are sent without a session, so each creates its own and the second one ends up
  // current.
  awaitTask(controller->sendMessage(std::nullopt, "one"));
  const qint64 first = *current();
  awaitTask(controller->sendMessage(std::nullopt, "two"));
  const qint64 second = *current();

  awaitTask(controller->deleteSession(first));  // not current: selection stays
  EXPECT_EQ(current(), second);
  // The messages go with their session, so no rows are left behind under its id.
  EXPECT_TRUE(messages(first).isEmpty());
  awaitTask(controller->deleteSession(second));
  // Deleting the current session leaves nothing selected; the choice does not move to another
  // session.
  EXPECT_FALSE(current().has_value());
  EXPECT_TRUE(sessions().isEmpty());
}

}  // namespace
