// The access points: built from the settings, rebuilt on every settings
// change with the old engine or embedder disposed.

#include "ai_test_support.h"
#include "test_env.h"

#include "ai/ai_providers.h"
#include "ai/gguf_embedder.h"
#include "ai/gguf_text_engine.h"
#include "core/app_error.h"
#include "platform/preferences_store.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"

#include <gtest/gtest.h>

using namespace vantrell;
using test::awaitTask;

namespace {

// Each test gets a container of its own, with the settings kept in an ini file in a fresh
// directory, so a model path or temperature set in one test does not reach the next.
class AiProvidersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp runs ahead of the test body, so the store is in place before anything reads the
    // settings or an AI provider.
    auto store = std::make_shared<PreferencesStore>(test::freshDir() + "/preferences.ini");
    container.preset(settingsPreferencesProvider, store);
  }
  std::shared_ptr<SettingsNotifier> settings() { return container.read(settingsProvider); }

  ServiceContainer container;
};

// The shown error an entry's loading ends with, "" when it loads.
template <typename T>
QString loadFailure(const std::shared_ptr<AsyncEntry<T>>& entry) {
  return test::failureOf(entry->future());
}

TEST_F(AiProvidersTest, WithoutModelPathsBothFailWithTheirTexts) {
  auto engine = container.read(aiEngineProvider);
  auto embedder = container.read(embedderProvider);
  EXPECT_EQ(loadFailure(engine), "Exception: Please select a model in the settings.");
  EXPECT_EQ(loadFailure(embedder), "Exception: Please select a GGUF embedding model in the settings.");
  // The failure must also be readable from the state, without awaiting the future again.
  EXPECT_EQ(engine->state().error(), "Exception: Please select a model in the settings.");
  EXPECT_EQ(engine->valueOrNull(), nullptr);
}

TEST_F(AiProvidersTest, AMissingFileFailsWithTheLibrarysLoadError) {
  // A path that is set but leads nowhere gets past the "Please select a model" failure and on to
  // the actual load.
  settings()->setModelPath(test::freshDir() + "/nope.gguf");
  auto entry = container.read(aiEngineProvider);
  const QString failure = loadFailure(entry);
  EXPECT_FALSE(failure.isEmpty());
  EXPECT_FALSE(failure.startsWith("Exception: "));  // the library's text, as it is
  EXPECT_TRUE(entry->state().hasError());
  EXPECT_EQ(entry->valueOrNull(), nullptr);
}

TEST_F(AiProvidersTest, ATemperatureChangeDisposesAndReloadsBoth) {
  settings()->setModelPath(VANTRELL_TINY_MARKER_PATH);
  settings()->setContextWindow(256);
  settings()->setEmbeddingModelPath(VANTRELL_TINY_EMBED_PATH);
  auto engineEntry = container.read(aiEngineProvider);
  EXPECT_EQ(engineEntry->valueOrNull(), nullptr);  // still loading: readers that only take see none
  auto engine = std::dynamic_pointer_cast<GgufTextEngine>(awaitTask(engineEntry->future()));
  auto embedder = awaitTask(container.read(embedderProvider)->future());
  // The cast gives null for any other engine type; the ASSERT then ends the test before the
  // pointer is used below.
  ASSERT_TRUE(engine && engine->isLoaded() && embedder->isLoaded());
  EXPECT_EQ(engineEntry->valueOrNull(), engine);

  // The test still holds both old objects, so it can ask them after they were replaced. Nothing is
  // awaited before the two checks, so they must already report unloaded when the setter returns.
  settings()->setTemperature(0.2);
  EXPECT_FALSE(engine->isLoaded());
  EXPECT_FALSE(embedder->isLoaded());
  auto reloaded = awaitTask(container.read(aiEngineProvider)->future());
  // The old engine is kept alive by `engine`, so the new one cannot happen to reuse its address.
  EXPECT_NE(reloaded, engine);
  EXPECT_EQ(awaitTask(reloaded->generateText("Hi", PromptFormat::mistral, 0)), QString());  // answers: one marker token
  EXPECT_TRUE(awaitTask(container.read(embedderProvider)->future())->isLoaded());
}

TEST_F(AiProvidersTest, ASettingsChangeDuringAGenerationEndsItAndTheNewEngineAnswers) {
  settings()->setModelPath(VANTRELL_TINY_MARKER_PATH);
  // Under chatML the marker model never reaches a stop token, and 8192 tokens leave it plenty of
  // room, so the generation is still running when the setting changes.
  settings()->setContextWindow(8192);
  auto engine = awaitTask(container.read(aiEngineProvider)->future());
  QString failure;
  // The coroutine reads its captures from the temporary lambda, which lives until the end of this
  // full expression; awaitTask finishes the task within it.
  awaitTask([&]() -> QCoro::Task<void> {
    auto stream = engine->generateStream("Hi", PromptFormat::chatML);
    // Waiting for the first piece proves that the generation has started.
    auto it = co_await stream.begin();
    settings()->setTopK(10);
    // If the stream ended normally, `failure` would stay empty and the comparison below would
    // fail.
    try {
      while (it != stream.end()) co_await ++it;
    } catch (const std::exception& e) {
      failure = errorText(e);
    }
  }());
  EXPECT_EQ(failure, "Exception: The model was unloaded during the generation.");
  auto next = awaitTask(container.read(aiEngineProvider)->future());
  EXPECT_EQ(awaitTask(next->generateText("Hi", PromptFormat::mistral, 0)), QString());
}

}  // namespace
