// The text-generation engine on the real llama.cpp with the generated models:
// tiny-llama (random weights, so greedy output is arbitrary but fixed) and
// tiny-llama-marker (emits the control token "[INST]" forever).

#include "ai_test_support.h"
#include "test_env.h"

#include "ai/gguf_text_engine.h"
#include "ai/llama_runtime.h"
#include "core/app_error.h"

#include <QFile>

#include <gtest/gtest.h>

#include <optional>

using namespace vantrell;
using test::awaitTask;
using test::failureOf;
using test::collectNow;

namespace {

const QString kTiny = QStringLiteral(VANTRELL_TINY_LLAMA_PATH);
const QString kMarker = QStringLiteral(VANTRELL_TINY_MARKER_PATH);

// Small contexts keep the random model's answers short (it rarely ends by itself).
std::shared_ptr<GgufTextEngine> loaded(const QString& path, int contextWindow = 256) {
  auto engine = std::make_shared<GgufTextEngine>();
  awaitTask(engine->initialize(path, contextWindow));
  return engine;
}


QString streamFailure(QCoro::AsyncGenerator<QString> stream) { return failureOf(test::collect(std::move(stream))); }

const StreamOptions kGreedy{.temperature = 0};

// The random model rarely ends by itself: a prompt that fills most of the
// 256-token context keeps its answers to a few dozen tokens.
QString filled(const QString& prompt) { return prompt + QString(" story").repeated(120); }

TEST(GgufTextEngineTest, WithoutAModelEveryCallFailsAndDisposeDoesNothing) {
  GgufTextEngine engine;
  EXPECT_EQ(streamFailure(engine.generateStream("Hi", PromptFormat::chatML)), "Exception: Modell nicht initialisiert!");
  EXPECT_EQ(failureOf(engine.generateText("Hi", PromptFormat::chatML, 0.7)), "Exception: Modell nicht initialisiert!");
  awaitTask(engine.dispose());
  awaitTask(engine.dispose());
  EXPECT_FALSE(engine.isLoaded());
}

TEST(GgufTextEngineTest, UnusableModelFilesFailWithTheLibrarysErrorAndLeaveNothingLoaded) {
  const QString dir = test::freshDir();
  const auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile f(dir + "/" + name);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
  };
  QFile tiny(kTiny);
  ASSERT_TRUE(tiny.open(QIODevice::ReadOnly));
  const QByteArray head = tiny.read(200000);
  // The first load starts threads of the library that stay for the process.
  EXPECT_THROW(awaitTask(GgufTextEngine().initialize(dir + "/warm-up.gguf", 512)), std::exception);
  const int threadsBefore = test::threadCount();
  for (const QString& path : {dir + "/missing.gguf", write("empty.gguf", {}), write("truncated.gguf", head),
                              write("text.gguf", "GGUX this is not a model at all")}) {
    SCOPED_TRACE(path.toStdString());
    GgufTextEngine engine;
    try {
      awaitTask(engine.initialize(path, 512));
      ADD_FAILURE() << "loading must fail";
    } catch (const AppError& e) {
      ADD_FAILURE() << "a load error is the library's, not ours: " << e.what();
    } catch (const std::exception& e) {
      EXPECT_FALSE(QString::fromUtf8(e.what()).isEmpty());
    }
    EXPECT_FALSE(engine.isLoaded());
    EXPECT_EQ(streamFailure(engine.generateStream("Hi", PromptFormat::chatML)),
              "Exception: Modell nicht initialisiert!");
  }
  EXPECT_LE(test::threadCountSettledTo(threadsBefore), threadsBefore) << test::threadNames().toStdString();
}

TEST(GgufTextEngineTest, GreedyStreamingIsDeterministicAndBatched) {
  auto engine = loaded(kTiny);
  const QString prompt = filled("Write a haiku");
  const QStringList first = collectNow(engine->generateStream(prompt, PromptFormat::chatML, kGreedy));
  ASSERT_FALSE(first.isEmpty());
  const qint64 tokens = engine->generatedTokenCount();
  // The first token comes alone, then up to 8 tokens per piece.
  EXPECT_GE(first.size(), 1 + (tokens - 2) / 8);
  EXPECT_EQ(collectNow(engine->generateStream(prompt, PromptFormat::chatML, kGreedy)), first);
  EXPECT_EQ(awaitTask(engine->generateText(prompt, PromptFormat::chatML, 0)), first.join("").trimmed());
  // Sampling at a temperature still works.
  const qint64 beforeSampling = engine->generatedTokenCount();
  collectNow(engine->generateStream(prompt, PromptFormat::chatML));
  EXPECT_GT(engine->generatedTokenCount(), beforeSampling);
}

TEST(GgufTextEngineTest, OddInputsStillGenerate) {
  auto engine = loaded(kTiny);
  // Some templates cost more tokens than others: half the usual filler.
  const QString half = QString(" story").repeated(60);
  const QList<PromptTurn> history{{"narrator", "Once" + half}, {"", "upon"}, {"ai", "a time"}};
  const QList<PromptTurn> filler{{"user", half}};
  // Each input must reach the model and be answered: generation ran (tokens
  // were sampled) and something came back.
  const auto answer = [&](const QString& prompt, PromptFormat format, const QList<PromptTurn>& turns) {
    const qint64 before = engine->generatedTokenCount();
    const QStringList pieces = collectNow(engine->generateStream(prompt, format, {.history = turns, .temperature = 0}));
    EXPECT_GT(engine->generatedTokenCount(), before);
    EXPECT_FALSE(pieces.join("").isEmpty());
  };
  for (const PromptFormat format : allPromptFormats()) {
    SCOPED_TRACE(promptFormatName(format).toStdString());
    answer("", format, filler);
    answer("Go on", format, history);
  }
}

TEST(GgufTextEngineTest, AStopMarkerInTheFirstPieceGivesNothing) {
  auto engine = loaded(kMarker);
  EXPECT_EQ(collectNow(engine->generateStream("Hi", PromptFormat::mistral)), QStringList());
  EXPECT_EQ(awaitTask(engine->generateText("Hi", PromptFormat::mistral, 0.7)), QString());
  EXPECT_EQ(engine->generatedTokenCount(), 2);  // one token each: nothing ran on
}

TEST(GgufTextEngineTest, GenerationEndsNormallyWhenTheContextIsFull) {
  auto engine = loaded(kMarker, 256);
  // "[INST]" never ends a chatML turn: the context decides.
  const QString text = collectNow(engine->generateStream(filled("Hi"), PromptFormat::chatML)).join("");
  const qint64 tokens = engine->generatedTokenCount();
  EXPECT_GE(tokens, 10);
  EXPECT_LT(tokens, 256);
  EXPECT_EQ(text, QString("[INST]").repeated(int(tokens)));
}

TEST(GgufTextEngineTest, APromptLongerThanTheContextFailsClearlyAndTheEngineGoesOn) {
  auto engine = loaded(kTiny, 256);
  const QString failure = streamFailure(engine->generateStream(QString("word ").repeated(600), PromptFormat::chatML));
  EXPECT_TRUE(failure.startsWith("Exception: The prompt is ")) << failure.toStdString();
  EXPECT_TRUE(failure.contains("the context window holds")) << failure.toStdString();
  EXPECT_FALSE(collectNow(engine->generateStream(filled("short"), PromptFormat::chatML, kGreedy)).isEmpty());
}

TEST(GgufTextEngineTest, AConsumerThatStopsListeningCancelsWithinOneToken) {
  auto engine = loaded(kMarker, 8192);
  qint64 atCancel = 0;
  awaitTask([&]() -> QCoro::Task<void> {
    auto stream = engine->generateStream("Hi", PromptFormat::chatML);
    auto it = co_await stream.begin();
    EXPECT_EQ(*it, "[INST]");
    // Leaving the scope destroys the generator: that is the cancellation.
  }());
  atCancel = engine->generatedTokenCount();
  // The worker is free at once: a request queued behind gets its answer
  // (one token: the marker under mistral).
  EXPECT_EQ(awaitTask(engine->generateText("Hi", PromptFormat::mistral, 0)), QString());
  EXPECT_LE(engine->generatedTokenCount() - atCancel, 2);
  EXPECT_LT(atCancel, GgufTextEngine::kMaxNewTokens);
}

TEST(GgufTextEngineTest, AStopEndsTheStreamNormallyWhereItStandsAndTheNextRequestRuns) {
  auto engine = loaded(kMarker, 8192);
  auto stop = std::make_shared<GenerationStop>();
  QStringList got;
  awaitTask([&]() -> QCoro::Task<void> {
    auto stream = engine->generateStream("Hi", PromptFormat::chatML, {.stop = stop});
    for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) {
      got << *it;
      stop->request();  // after the first piece; asking again changes nothing
    }
  }());  // no error: a stopped answer is a finished one
  const qint64 atStop = engine->generatedTokenCount();
  ASSERT_FALSE(got.isEmpty());
  EXPECT_EQ(got.first(), "[INST]");
  const QString text = got.join("");
  EXPECT_EQ(text, QString("[INST]").repeated(int(text.size() / 6))) << "whole pieces, nothing torn";
  EXPECT_LT(atStop, GgufTextEngine::kMaxNewTokens);
  // The worker is free at once (one token: the marker under mistral).
  EXPECT_EQ(awaitTask(engine->generateText("Hi", PromptFormat::mistral, 0)), QString());
  EXPECT_LE(engine->generatedTokenCount() - atStop, 2);
}

TEST(GgufTextEngineTest, AStopBeforeTheStreamStartsGivesAnEmptyAnswer) {
  auto engine = loaded(kMarker, 8192);
  auto stop = std::make_shared<GenerationStop>();
  stop->request();
  EXPECT_EQ(collectNow(engine->generateStream("Hi", PromptFormat::chatML, {.stop = stop})), QStringList());
  EXPECT_EQ(engine->generatedTokenCount(), 0);
  // Stopped while it waits behind another request: skipped, still no error.
  QStringList behind{"not yet"};
  awaitTask([&]() -> QCoro::Task<void> {
    std::optional<QCoro::Task<QStringList>> queued;
    {
      auto first = engine->generateStream("Hi", PromptFormat::chatML);
      auto it = co_await first.begin();
      EXPECT_NE(it, first.end());
      auto queuedStop = std::make_shared<GenerationStop>();
      queued.emplace(test::collect(engine->generateStream("Hi", PromptFormat::chatML, {.stop = queuedStop})));
      queuedStop->request();
    }  // the first ends here, and the worker comes to the stopped one
    behind = co_await std::move(*queued);
  }());
  EXPECT_EQ(behind, QStringList());
}

TEST(GgufTextEngineTest, OverlappingCallersEachGetTheirOwnCompleteAnswer) {
  auto engine = loaded(kTiny);
  const QString promptA = filled("Tell me about cats"), promptB = filled("Numbers please");
  const QStringList a = collectNow(engine->generateStream(promptA, PromptFormat::chatML, kGreedy));
  const QStringList b = collectNow(engine->generateStream(promptB, PromptFormat::llama3, kGreedy));
  ASSERT_NE(a, b);

  QStringList gotA, gotB;
  awaitTask([&]() -> QCoro::Task<void> {
    auto sa = engine->generateStream(promptA, PromptFormat::chatML, kGreedy);
    auto sb = engine->generateStream(promptB, PromptFormat::llama3, kGreedy);
    auto ia = co_await sa.begin();
    auto ib = co_await sb.begin();
    // Read the two streams in turns, as two screens would.
    while (ia != sa.end() || ib != sb.end()) {
      if (ia != sa.end()) {
        gotA << *ia;
        co_await ++ia;
      }
      if (ib != sb.end()) {
        gotB << *ib;
        co_await ++ib;
      }
    }
  }());
  EXPECT_EQ(gotA, a);
  EXPECT_EQ(gotB, b);
}

TEST(GgufTextEngineTest, DisposeDuringAGenerationEndsItWithAnErrorAndDropsQueuedOnes) {
  auto engine = loaded(kMarker, 8192);
  QString runningFailure, queuedFailure;
  awaitTask([&]() -> QCoro::Task<void> {
    auto running = engine->generateStream("Hi", PromptFormat::chatML);
    auto it = co_await running.begin();
    EXPECT_NE(it, running.end());
    // Started (tasks run eagerly), so its request waits in the queue.
    auto queued = test::collect(engine->generateStream("Hi", PromptFormat::chatML));
    co_await engine->dispose();
    try {
      while (it != running.end()) co_await ++it;
    } catch (const std::exception& e) {
      runningFailure = errorText(e);
    }
    try {
      co_await std::move(queued);
    } catch (const std::exception& e) {
      queuedFailure = errorText(e);
    }
  }());
  EXPECT_EQ(runningFailure, "Exception: The model was unloaded during the generation.");
  EXPECT_EQ(queuedFailure, "Exception: Modell nicht initialisiert!");
  EXPECT_FALSE(engine->isLoaded());
  awaitTask(engine->dispose());  // a second dispose does nothing
}

// Threads started for every token cost more than a small model's whole token
// on a busy machine. The model's compute threads start with its worker (and
// carry its name) and serve every token of every generation until unload.
TEST(GgufTextEngineTest, TheSameComputeThreadsServeEveryTokenUntilTheModelGoes) {
  const QString name = QStringLiteral("vantrell-llm");
  auto engine = loaded(kTiny);
  const auto ids = [&] { return test::threadIdsNamed(name).join(' ').toStdString(); };
  const std::string atLoad = ids();
  // The worker computes too, beside the pool's other threads.
  EXPECT_EQ(test::threadIdsNamed(name).size(), LlamaRuntime::inferenceThreads()) << test::threadNames().toStdString();
  auto pieces = [&]() -> QCoro::Task<int> {
    int count = 0;
    for (int round = 0; round < 2; ++round) {
      auto stream = engine->generateStream(filled("Write a haiku"), PromptFormat::chatML, kGreedy);
      for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) {
        ++count;
        EXPECT_EQ(ids(), atLoad);
      }
    }
    co_return count;
  };
  EXPECT_GT(awaitTask(pieces()), 2);
  EXPECT_GT(engine->generatedTokenCount(), 16);
  EXPECT_EQ(ids(), atLoad);
  awaitTask(engine->dispose());
  test::threadCountWithout(name);
  EXPECT_TRUE(test::threadIdsNamed(name).isEmpty()) << test::threadNames().toStdString();
}

TEST(GgufTextEngineTest, FiftyLoadAndDisposeCyclesLeakNoThreads) {
  const auto cycle = [] {
    GgufTextEngine engine;
    awaitTask(engine.initialize(kMarker, 256));
    collectNow(engine.generateStream("Hi", PromptFormat::mistral));  // one token
    awaitTask(engine.dispose());
  };
  cycle();  // the library's own thread pools appear once and stay
  const int baseline = test::threadCountWithout(QStringLiteral("vantrell-llm"));
  for (int i = 0; i < 50; ++i) cycle();
  EXPECT_LE(test::threadCountSettledTo(baseline), baseline) << test::threadNames().toStdString();
}

}  // namespace
