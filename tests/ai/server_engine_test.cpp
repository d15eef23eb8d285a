// The inference-server engines against a scripted server (tests/servers/
// inference_server.py) for the faults a real server will not show on demand.

#include "ai/ai_providers.h"
#include "ai/inference_server_client.h"
#include "ai/math_utils.h"
#include "ai/server_embedder.h"
#include "ai/server_health_notifier.h"
#include "ai/server_text_engine.h"

#include "ai_test_support.h"
#include "scripted_inference_server.h"
#include "test_env.h"

#include "platform/preferences_store.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>

using namespace vantrell;
using namespace vantrell::test;

namespace {

// Timeouts only against hangs, so that a busy machine trips none; the cases
// about a silent server shorten the one they are about (that server never
// sends more, however long one waits).
ServerConnection scripted(const QString& script) {
  ServerConnection c;
  // The script's name goes into the base URL, so a test picks the server's behaviour by the
  // connection it makes.
  c.baseUrl = QUrl(scriptedInferenceBase(script));
  c.model = QStringLiteral("tiny-one");
  c.stallTimeoutMs = kHangGuardMs;
  c.requestTimeoutMs = kHangGuardMs;
  // requestTimeoutMs bounds the wait for an answer to begin, stallTimeoutMs the silence after a
  // piece. The 400 ms appear in the expected messages as "0.4 s", so a change here has to be made
  // there too.
  if (script == QLatin1String("stall-first")) c.requestTimeoutMs = 400;
  if (script == QLatin1String("stall")) c.stallTimeoutMs = 400;
  return c;
}

// At most one of the two is filled: text is assigned only when the whole stream was read without
// an exception.
struct Outcome {
  QString text;   // the pieces joined
  QString error;  // the message it failed with, if it did
};

// Reads one chatML stream to its end and turns an AppError into a value the tests can compare.
// Other exceptions pass through and fail the test.
Outcome generate(ServerTextEngine& engine, const QString& prompt = QStringLiteral("Hi"), StreamOptions options = {}) {
  Outcome out;
  try {
    // Pieces that came before an exception are lost here, as the assignment happens only after
    // collectNow() returns. A half answer in text therefore means that the stream ended normally.
    out.text = collectNow(engine.generateStream(prompt, PromptFormat::chatML, std::move(options))).join(QString());
  } catch (const AppError& e) {
    out.error = e.message();
  }
  return out;
}

TEST(ServerTextEngineTest, FaultsBeforeTheFirstPieceFailWithAMessageNamingTheServerAndTheCause) {
  struct Case {
    QString script;
    QString error;  // the whole message after the server's name; empty: no failure
    QString text;
  };
  // Each name with a token is built once and kept, because the connection and the expected message
  // need the same one.
  const QString busy = "busy-2-" + scriptToken();
  const QString unavailable = "unavailable-2-" + scriptToken();
  // Three retries after the first request make four attempts, so this script is expected to
  // outlast them, while the "-2-" scripts are expected to end in an answer.
  const QString tooLongUnavailable = "unavailable-4-" + scriptToken();
  // Each error goes with an empty text: as long as no piece has come, the fault is thrown and not
  // written into the answer. The "key" script refuses here because scripted() sets no apiKey.
  const Case cases[] = {
      {"ok", "", "Hello world"},
      {"comments", "", "ab"},
      {busy, "", "Hello world"},
      {unavailable, "", "Hello world"},
      {"unauthorized", " refused the request: the API key is missing or wrong (HTTP 401): invalid api key", ""},
      {"key", " refused the request: the API key is missing or wrong (HTTP 401): invalid api key", ""},
      {"missing", " has no model \"tiny-one\" or no such endpoint (HTTP 404): model not found", ""},
      {"broken", " failed (HTTP 500): out of memory", ""},
      {tooLongUnavailable, " is not ready (HTTP 503): loading model (also after 3 retries)", ""},
      {"stall-first", " did not answer within 0.4 s.", ""},
      {"malformed", " sent an event that is not JSON: {not json", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script.toStdString());
    ServerTextEngine engine(scripted(c.script));
    // Must not throw, not even for a script that refuses requests; the fault has to show in
    // generate().
    awaitTask(engine.initialize(QString(), 0));
    const Outcome out = generate(engine);
    // The server's name is added only when a failure is expected, so that success compares with an
    // empty string.
    const QString expectedError =
        c.error.isEmpty() ? QString() : "The inference server at " + scriptedInferenceBase(c.script) + c.error;
    EXPECT_EQ(out.error.toStdString(), expectedError.toStdString());
    EXPECT_EQ(out.text.toStdString(), c.text.toStdString());
  }
}

// The stream keeps the half answer for a reader watching it grow; the whole
// answer as a result (an agent node, the dataset builder) fails instead of
// passing a cut-off text on.
TEST(ServerTextEngineTest, FaultsAfterTheFirstPieceKeepTheHalfAnswerWithTheReason) {
  // The reason is used twice, in the note inside the answer and in the thrown message. It begins
  // with a space because it follows the server's URL in both.
  struct Case {
    QString script;
    QString reason;
  };
  const Case cases[] = {
      {"stall", " sent nothing for 0.4 s."},
      {"cut", " ended the stream before the answer was complete."},
      {"malformed-late", " sent an event that is not JSON: {not json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script.toStdString());
    ServerTextEngine engine(scripted(c.script));
    // Runs without initialize(): the connection passed to the constructor is enough for a stream.
    const Outcome out = generate(engine);
    // The stream has to end normally, with the fault as a bracketed note after "Half" and a blank
    // line. The note says "the inference server" in lower case, as it follows a colon; the
    // exception below starts a sentence with it.
    EXPECT_EQ(out.error, QString());
    const QString server = scriptedInferenceBase(c.script);
    EXPECT_EQ(out.text.toStdString(),
              ("Half\n\n[The server stopped answering: the inference server at " + server + c.reason + "]").toStdString());

    QString whole;
    QString failure;
    // The same script again through generateText(), which has to throw. whole then stays empty,
    // because the assignment is never reached.
    try {
      whole = awaitTask(engine.generateText("Hi", PromptFormat::chatML, 0.7));
    } catch (const AppError& e) {
      failure = e.message();
    }
    EXPECT_EQ(whole, QString());
    EXPECT_EQ(failure.toStdString(), ("The inference server at " + server + c.reason).toStdString());
  }
}

TEST(ServerTextEngineTest, TheKeyGoesInTheHeaderAndNeverIntoAMessage) {
  // The right key comes first, to show that the script does answer when the header is correct.
  ServerConnection c = scripted("key");
  c.apiKey = QStringLiteral("sekret");
  ServerTextEngine engine(c);
  EXPECT_EQ(generate(engine).text, "Hello world");
  c.apiKey = QStringLiteral("wrong-key-0123");
  ServerTextEngine refused(c);
  const Outcome out = generate(refused);
  // Makes sure that there is a message about the refusal; an empty one would pass the next check
  // without proving anything.
  EXPECT_TRUE(out.error.contains("HTTP 401")) << out.error.toStdString();
  EXPECT_FALSE(out.error.contains("wrong-key-0123"));
}

TEST(ServerTextEngineTest, TheConversationGoesAsMessagesWithRolesMappedAndSamplingPassedThrough) {
  // The echo script answers with the request body it received, so the text of the answer is the
  // JSON that the engine sent.
  ServerTextEngine engine(scripted("echo"));
  const Outcome out =
      generate(engine, "And now?",
               {.history = {{"system", "Be brief."}, {"user", "Hi"}, {"ai", "Hello!"}, {"system", "Mind the facts."}},
                .temperature = 0.25,
                .topP = 0.5,
                .topK = 7,
                .repeatPenalty = 1.3});
  // Stops here with the cause; without an answer the object below would be empty and each check on
  // it would fail for no visible reason.
  ASSERT_EQ(out.error, QString());
  const QJsonObject sent = QJsonDocument::fromJson(out.text.toUtf8()).object();
  EXPECT_EQ(sent["model"].toString(), "tiny-one");
  EXPECT_TRUE(sent["stream"].toBool());
  // The four sampling values all differ, so two swapped fields would be noticed.
  EXPECT_DOUBLE_EQ(sent["temperature"].toDouble(), 0.25);
  EXPECT_DOUBLE_EQ(sent["top_p"].toDouble(), 0.5);
  EXPECT_EQ(sent["top_k"].toInt(), 7);
  EXPECT_DOUBLE_EQ(sent["repeat_penalty"].toDouble(), 1.3);
  // Four turns and the prompt become four messages: the two system texts are joined with a blank
  // line into one at the front, "ai" turns into "assistant", and the prompt follows as the last
  // user message.
  const QJsonArray messages = sent["messages"].toArray();
  QStringList seen;
  for (const QJsonValue& m : messages) seen << m["role"].toString() + ": " + m["content"].toString();
  EXPECT_EQ(seen, QStringList({"system: Be brief.\n\nMind the facts.", "user: Hi", "assistant: Hello!",
                               "user: And now?"}));
}

TEST(ServerTextEngineTest, AStopEndsTheAnswerWhereItStandsAndClosesTheRequest) {
  ServerConnection c = scripted("stall");
  c.stallTimeoutMs = kHangGuardMs;  // only the stop may end it
  ServerTextEngine engine(c);
  // Shared, because the test requests the stop while the engine looks at the same object through
  // its options.
  auto stop = std::make_shared<GenerationStop>();
  QStringList pieces;
  auto reading = [&]() -> QCoro::Task<void> {
    QCoro::AsyncGenerator<QString> stream = engine.generateStream("Hi", PromptFormat::chatML, {.stop = stop});
    for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) {
      pieces << *it;
      // Requested once "Half" is there, while the script sends nothing more. The next co_await has
      // to end the loop without an exception.
      stop->request();
    }
  };
  // Comes back only when the stream has ended. If the stop did not reach the waiting request, the
  // stall timeout would end it instead and add its note to pieces.
  awaitTask(reading());
  EXPECT_EQ(pieces, QStringList{"Half"}) << "no line about the server: the user stopped it";
}

TEST(ServerTextEngineTest, NoMoreRequestsRunAtOnceThanTheConnectionAllows) {
  // The script keeps its request open after "Half", so the first stream can hold the slot for as
  // long as the test needs.
  ServerConnection c = scripted("stall");
  c.stallTimeoutMs = kHangGuardMs;
  c.parallelRequests = 1;
  ServerTextEngine engine(c);
  auto stop = std::make_shared<GenerationStop>();
  bool holderStarted = false;
  // The closures outlive their tasks: a coroutine lambda's captures live in the closure.
  const auto hold = [&]() -> QCoro::Task<void> {
    QCoro::AsyncGenerator<QString> stream = engine.generateStream("Hi", PromptFormat::chatML, {.stop = stop});
    // Set by the first piece, which proves that the request is running and the slot is taken
    // before the second stream starts.
    for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) holderStarted = true;
  };
  // A QCoro task starts running at once, up to its first suspension. It is kept and not awaited
  // yet, so that both streams are under way together.
  QCoro::Task<void> holding = hold();
  ASSERT_TRUE(waitUntil([&] { return holderStarted; }));
  // A stop of its own, so that ending the first stream does not end the second one as well.
  auto waiterStop = std::make_shared<GenerationStop>();
  QStringList waited;
  bool waiterDone = false;
  const auto wait = [&]() -> QCoro::Task<void> {
    QCoro::AsyncGenerator<QString> stream = engine.generateStream("Hi", PromptFormat::chatML, {.stop = waiterStop});
    for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) {
      waited << *it;
      // The second stream gets the same silent script, so it has to end itself after its first
      // piece.
      waiterStop->request();
    }
    waiterDone = true;
  };
  QCoro::Task<void> waiting = wait();
  // Time enough for "Half" to arrive if the limit did not hold; the first stream got it from the
  // same server.
  letTimePass(300);
  EXPECT_TRUE(waited.isEmpty()) << "it waits while the one slot is held";
  // Ending the first stream has to free the slot, and the waiting one must then go on by itself,
  // with no further call.
  stop->request();
  awaitTask(std::move(holding));
  ASSERT_TRUE(waitUntil([&] { return waiterDone; }));
  EXPECT_EQ(waited, QStringList{"Half"});
  awaitTask(std::move(waiting));
}

TEST(ServerTextEngineTest, UnreachableServersFailWithTheCause) {
  // Nothing listens on this port, so the connection is refused at once and no timeout is involved.
  const quint16 closedPort = closedLoopbackPort();
  struct Case {
    QString url;
    QString cause;
  };
  // The .invalid domain is reserved for names that do not resolve, so the lookup fails without
  // depending on the network at hand.
  const Case cases[] = {
      {QStringLiteral("http://127.0.0.1:%1/v1").arg(closedPort), " refused the connection (is it running?)."},
      {"http://no-such-host.invalid/v1", " could not be found: no such host name."},
  };
  for (const Case& c : cases) {
    // Filled by hand with only a URL and a model, so the other settings keep their defaults.
    ServerConnection connection;
    connection.baseUrl = QUrl(c.url);
    connection.model = "m";
    ServerTextEngine engine(connection);
    EXPECT_EQ(generate(engine).error.toStdString(), ("The inference server at " + c.url + c.cause).toStdString());
  }
}

TEST(ServerTextEngineTest, AConnectionWithoutURLOrModelIsRefusedAtInitialize) {
  // This connection has a URL but no model; the default one further down has neither.
  ServerConnection noModel = scripted("ok");
  noModel.model.clear();
  ServerTextEngine a(noModel);
  EXPECT_THROW(awaitTask(a.initialize(QString(), 0)), AppError);
  ServerTextEngine b(ServerConnection{});
  EXPECT_THROW(awaitTask(b.initialize(QString(), 0)), AppError);
}

// Each engine says which of its settings is missing, before asking anything.
TEST(ServerEngineSettingsTest, AMissingURLOrModelNamesTheSettingToFill) {
  ServerConnection noModel = scripted("ok");
  noModel.model.clear();
  ServerConnection noUrl = scripted("ok");
  // Without a scheme QUrl reads this as a relative path. It is not empty, yet it names no server
  // to ask, so it has to be refused like a missing URL.
  noUrl.baseUrl = QUrl(QStringLiteral("gpu-box"));
  // Takes the task of either initialize() and moves it, as a QCoro task cannot be copied. An empty
  // result means that nothing was thrown, which fails the comparison, since each expected text has
  // words in it.
  const auto refusal = [](auto task) {
    try {
      awaitTask(std::move(task));
    } catch (const AppError& e) {
      return e.message();
    }
    return QString();
  };
  struct Case {
    ServerConnection connection;
    QString language;
    QString embedding;
  };
  // The default connection lacks both settings and has to name the URL, so the URL is looked at
  // before the model.
  const QList<Case> cases = {
      {noUrl, "Please enter the inference server's URL in the settings.",
       "Please enter the embedding server's URL in the settings."},
      {ServerConnection{}, "Please enter the inference server's URL in the settings.",
       "Please enter the embedding server's URL in the settings."},
      {noModel, "Please choose the inference server's model in the settings.",
       "Please choose the embedding server's model in the settings."},
  };
  for (const Case& c : cases) {
    ServerTextEngine engine(c.connection);
    EXPECT_EQ(refusal(engine.initialize(QString(), 0)).toStdString(), c.language.toStdString());
    ServerEmbedder embedder(c.connection);
    EXPECT_EQ(refusal(embedder.initialize()).toStdString(), c.embedding.toStdString());
    // A refused initialize() must not leave the embedder looking ready for use.
    EXPECT_FALSE(embedder.isLoaded());
  }
}

TEST(InferenceServerClientTest, ListsTheModelsTheServerServes) {
  InferenceServerClient client(scripted("any"));
  EXPECT_EQ(awaitTask(client.listModels()), QStringList({"tiny-one", "tiny-two"}));
  // A server without models is a valid answer: the result is an empty list, not an exception.
  InferenceServerClient none(scripted("no-models"));
  EXPECT_EQ(awaitTask(none.listModels()), QStringList());
}

// Each engine state in the chat's line (which names the engine) and in the
// settings' line (under the drop-down that names it): the engine and the
// server are said once, the cause reads on from them.
TEST(EngineHealthTest, EachStateNamesTheEngineOnceAndReadsOn) {
  using Answer = EngineHealth::Answer;
  // No request is made to this address; the states below are filled in by hand.
  const QString gpu = QStringLiteral("http://gpu-box:8080/v1");
  // The message as an engine throws it, server name included. Both lines have to cut "The
  // inference server at" and the URL from it and keep the cause.
  const QString refused = "The inference server at " + gpu + " refused the connection (is it running?).";
  struct Case {
    EngineHealth health;
    QString chat;      // describe()
    QString settings;  // stateLine()
  };
  // An empty server stands for the local engine, and an empty model drops its part of the chat
  // line together with the dot. The count decides between "2 models", "1 model" and a warning for
  // none. The last case has an error that does not begin with the server's name: it is kept whole,
  // with a capital letter in the settings' line.
  const Case cases[] = {
      {{.model = "tiny.gguf"}, "This computer · tiny.gguf", "The model file below runs inside Vantrell."},
      {{}, "This computer", "The model file below runs inside Vantrell."},
      {{.answer = Answer::checking, .server = gpu, .model = "qwen"},
       "Inference server http://gpu-box:8080/v1 · qwen · checking …", "Asking the server whether it answers …"},
      {{.answer = Answer::answers, .server = gpu, .model = "qwen", .models = {"qwen", "llama"}},
       "Inference server http://gpu-box:8080/v1 · qwen · ✓ answers", "✓ The server answers and offers 2 models."},
      {{.answer = Answer::answers, .server = gpu, .models = {"qwen"}},
       "Inference server http://gpu-box:8080/v1 · ✓ answers", "✓ The server answers and offers 1 model."},
      {{.answer = Answer::answers, .server = gpu},
       "Inference server http://gpu-box:8080/v1 · ✓ answers",
       "⚠️ The server answers but lists no models: type the model's name below."},
      {{.answer = Answer::fails, .server = gpu, .model = "qwen", .error = refused},
       "Inference server http://gpu-box:8080/v1 · qwen · ⚠️ refused the connection (is it running?).",
       "⚠️ The server refused the connection (is it running?)."},
      {{.answer = Answer::fails, .server = "gpu-box", .error = "the URL is not valid."},
       "Inference server gpu-box · ⚠️ the URL is not valid.", "⚠️ The URL is not valid."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chat.toStdString());
    EXPECT_EQ(c.health.describe().toStdString(), c.chat.toStdString());
    EXPECT_EQ(c.health.stateLine().toStdString(), c.settings.toStdString());
    // Counts both words together. An error left uncut would say "Inference server" and then "The
    // inference server at", which makes 2.
    EXPECT_LE(c.health.describe().count("computer", Qt::CaseInsensitive) +
                  c.health.describe().count("server", Qt::CaseInsensitive),
              1);
    // At most one and not exactly one, because the local states show no URL.
    EXPECT_LE(c.health.describe().count(gpu), 1);
    // Compared without regard to case, so that a leftover "The inference server" from an error is
    // caught too.
    for (const char* said : {"This computer", "Inference server", "http://"})
      EXPECT_FALSE(c.health.stateLine().contains(QLatin1String(said), Qt::CaseInsensitive)) << said;
  }
}

// The check the settings make when a server is chosen, against what the
// server sends for its list of models.
TEST(ServerHealthNotifierTest, TheCheckSaysWhatTheServerOffersOrWhyItDoesNot) {
  using Answer = EngineHealth::Answer;
  // Computed once, because the URL appears both in the setting and in the expected error.
  const QString closed = QStringLiteral("http://127.0.0.1:%1/v1").arg(closedLoopbackPort());
  struct Case {
    QString url;
    Answer answer;
    QStringList models;
    QString error;
  };
  // The page in the third case is what a web server sends when the URL is not the API's base; the
  // message quotes it, so that the user can see what answered.
  const Case cases[] = {
      {scriptedInferenceBase("ok"), Answer::answers, {"tiny-one", "tiny-two"}, ""},
      {scriptedInferenceBase("no-models"), Answer::answers, {}, ""},
      {scriptedInferenceBase("not-json"), Answer::fails, {},
       "The inference server at " + scriptedInferenceBase("not-json") +
           " sent no list of models (is the URL the API's base, such as http://gpu-box:8080/v1?): "
           "<!DOCTYPE html><html><body>Welcome</body></html>"},
      {closed, Answer::fails, {}, "The inference server at " + closed + " refused the connection (is it running?)."},
  };
  ServiceContainer container;
  // Preset before the settings are first read, so that they live in a new directory of this test
  // and not in the user's own preferences.
  container.preset(settingsPreferencesProvider,
                   std::make_shared<PreferencesStore>(test::freshDir() + "/preferences.ini"));
  auto settings = container.read(settingsProvider);
  // One notifier serves all cases, so nothing may linger: "no-models" comes right after "ok" and
  // has to show an empty list, not the two models from before.
  auto health = container.read(serverHealthProvider);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url.toStdString());
    settings->setLanguageEngine({.useServer = true, .baseUrl = c.url, .model = "tiny-one"});
    // Relies on the state being "checking" again by the time setLanguageEngine() returns;
    // otherwise the wait would end at once with the previous case's answer.
    ASSERT_TRUE(waitUntil([&] { return health->state().language.answer != Answer::checking; }));
    const EngineHealth& h = health->state().language;
    EXPECT_EQ(int(h.answer), int(c.answer));
    EXPECT_EQ(h.models, c.models);
    EXPECT_EQ(h.error.toStdString(), c.error.toStdString());
  }
}

TEST(ServerEmbedderTest, LearnsTheVectorLengthSendsBatchesAndGivesUnitVectors) {
  ServerEmbedder embedder(scripted("ok"));
  // The length is 0 until initialize() has learned it from the server.
  EXPECT_EQ(embedder.embeddingLength(), 0);
  awaitTask(embedder.initialize());
  EXPECT_EQ(embedder.embeddingLength(), 8);
  const QList<float> one = awaitTask(embedder.generateEmbedding("abc", EmbeddingRole::passage));
  ASSERT_EQ(one.size(), 8);
  // Summed in double, so that the small tolerance only has to cover the rounding of the float
  // values themselves.
  double norm = 0;
  for (float v : one) norm += double(v) * v;
  EXPECT_NEAR(std::sqrt(norm), 1.0, 1e-5);
  QStringList texts;
  // Two full batches and a remainder of three, so that a last, partly filled batch is covered. The
  // lengths run from 1 to 11 and start over: i = 0 gives "x", i = 10 eleven of them, i = 11 "x"
  // again.
  for (int i = 0; i < 2 * ServerEmbedder::kBatchSize + 3; ++i) texts << QString(i % 11 + 1, 'x');
  const QList<QList<float>> many = awaitTask(embedder.generateEmbeddings(texts, EmbeddingRole::passage));
  // Also guards the index below.
  ASSERT_EQ(many.size(), texts.size());
  // texts[2] is "xxx"; asked for alone, it has to give the same vector as its place in the batch.
  EXPECT_EQ(many[2], awaitTask(embedder.generateEmbedding(texts[2], EmbeddingRole::passage)))
      << "each vector answers its own text";
}

TEST(ServerEmbedderTest, AVectorOfAnotherLengthThanTheFirstIsRefused) {
  const QString script = "wrong-length-" + scriptToken();
  ServerEmbedder embedder(scripted(script));
  awaitTask(embedder.initialize());
  // The vector that initialize() asks for has 8 dimensions and fixes the length; the next one
  // comes with 5.
  EXPECT_EQ(embedder.embeddingLength(), 8);
  try {
    awaitTask(embedder.generateEmbedding("abc"));
    // Reached only when nothing was thrown; without it an accepted vector would let the test pass.
    ADD_FAILURE() << "accepted";
  } catch (const AppError& e) {
    EXPECT_EQ(e.message().toStdString(),
              ("The inference server at " + scriptedInferenceBase(script) +
               " sent a vector of 5 dimensions where 8 were expected.")
                  .toStdString());
  }
}

TEST(ServerEmbedderTest, TheTaskPrefixesFollowTheModelName) {
  ServerConnection c = scripted("ok");
  // Only the model's name differs from the other tests' connection. The space after each colon
  // belongs to the prefix.
  c.model = "nomic-embed-text-v1.5";
  ServerEmbedder embedder(c);
  awaitTask(embedder.initialize());
  EXPECT_EQ(embedder.prefixes().query, "search_query: ");
  EXPECT_EQ(embedder.prefixes().passage, "search_document: ");
}

// The settings' engine choice reaches every reader of the providers: with a
// server chosen they get the server's engines, the key decrypted into the
// requests (the "key" script answers only "Bearer sekret"), and choosing
// "This computer" again gives the local engines' messages back.
TEST(ServerEngineProvidersTest, TheChosenServerEnginesServeTheProvidersReaders) {
  ServiceContainer container;
  container.preset(settingsPreferencesProvider,
                   std::make_shared<PreferencesStore>(test::freshDir() + "/preferences.ini"));
  auto settings = container.read(settingsProvider);
  const EngineChoice server{.useServer = true, .baseUrl = scriptedInferenceBase("key"), .sealedApiKey = "sekret",
                            .model = "tiny-one"};
  settings->setLanguageEngine(server);
  settings->setEmbeddingEngine(server);

  auto engine = awaitTask(container.read(aiEngineProvider)->future());
  // The provider hands out a general engine type, so the cast is what shows that the server's
  // engine was built and not the local one.
  ASSERT_TRUE(std::dynamic_pointer_cast<ServerTextEngine>(engine));
  // This answer also proves that the key arrived, as the script refuses a request without it.
  EXPECT_EQ(awaitTask(engine->generateText("Hi", PromptFormat::chatML, 0)), "Hello world");
  auto embedder = awaitTask(container.read(embedderProvider)->future());
  ASSERT_TRUE(std::dynamic_pointer_cast<ServerEmbedder>(embedder));
  // The length is known without a call to initialize() here, so the provider has already made it.
  EXPECT_EQ(embedder->embeddingLength(), 8);

  EngineChoice wrongKey = server;
  wrongKey.sealedApiKey = "not-sekret-4711";
  // A changed setting has to give readers a new embedder. Building it asks the server for a
  // vector, so the wrong key shows as a failure of the future, before any text is embedded.
  settings->setEmbeddingEngine(wrongKey);
  const QString refused = failureOf(container.read(embedderProvider)->future());
  EXPECT_EQ(refused.toStdString(), ("Exception: The inference server at " + scriptedInferenceBase("key") +
                                    " refused the request: the API key is missing or wrong (HTTP 401): invalid api key")
                                       .toStdString());

  // An empty choice means the local engines. The new preferences name no model file, so each
  // provider has to fail with its own request to select one.
  settings->setLanguageEngine({});
  settings->setEmbeddingEngine({});
  EXPECT_EQ(failureOf(container.read(aiEngineProvider)->future()), "Exception: Please select a model in the settings.");
  EXPECT_EQ(failureOf(container.read(embedderProvider)->future()),
            "Exception: Please select a GGUF embedding model in the settings.");
}

// An https server whose certificate comes from a private authority: refused
// with a message naming the server and the cause while only the system's
// authorities are trusted, accepted once SSL_CERT_FILE names the authority.
TEST(ServerTextEngineTest, APrivateAuthorityIsTrustedThroughSslCertFile) {
  QFile portFile(QStringLiteral(VANTRELL_SERVER_STATE "/inference/tls-port"));
  ASSERT_TRUE(portFile.open(QIODevice::ReadOnly)) << "the scripted server runs";
  // Trimmed, because a line break at the end of the file would spoil the URL.
  const QString base = QStringLiteral("https://localhost:%1/ok/v1").arg(QString::fromUtf8(portFile.readAll()).trimmed());
  // Kept for the end of the test; a null value means that the variable was not set, which differs
  // from set but empty.
  const QByteArray before = qgetenv("SSL_CERT_FILE");
  ServerConnection c = scripted("ok");
  c.baseUrl = QUrl(base);

  // A value from the surrounding environment could already name an authority and change the
  // outcome of the first half.
  qunsetenv("SSL_CERT_FILE");
  {
    ServerTextEngine engine(c);
    const Outcome refused = generate(engine);
    // Only the start is compared; the cause after the colon is printed on a mismatch but not
    // pinned.
    EXPECT_TRUE(refused.error.startsWith("The inference server at " + base + " failed the secure connection check: "))
        << refused.error.toStdString();
    EXPECT_EQ(refused.text, "");
  }
  // Set before the second engine is built, so that its connection is made with the authority
  // already named.
  qputenv("SSL_CERT_FILE", VANTRELL_SERVER_STATE "/inference/ca.pem");
  {
    ServerTextEngine engine(c);
    const Outcome trusted = generate(engine);
    EXPECT_EQ(trusted.error, "");
    EXPECT_EQ(trusted.text, "Hello world");
  }
  // The environment belongs to the whole process, so tests that run later would see a change. A
  // variable that was not set is removed again, not left empty.
  if (before.isNull()) qunsetenv("SSL_CERT_FILE");
  else qputenv("SSL_CERT_FILE", before);
}

}  // namespace
