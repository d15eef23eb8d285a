// Quitting while the language model is still loading: the exit waits for the
// load, frees the model and only then ends with status 0. (It used to go on
// at once and end the event loop under a load still running on its worker
// thread.)

#include "await_task.h"
#include "test_env.h"

#include "ai/ai_providers.h"
#include "ai/gguf_text_engine.h"
#include "core/service_container.h"
#include "platform/preferences_store.h"
#include "settings/settings_providers.h"
#include "startup/orderly_exit.h"

#include <QElapsedTimer>
#include <QPromise>

#include <gtest/gtest.h>

#include <qcoro/qcorofuture.h>

using namespace vantrell;

namespace {

// The tiny model, loaded once the test opens the gate.
QCoro::Task<std::shared_ptr<LocalAIEngine>> loadWhenOpened(QFuture<void> gate, std::shared_ptr<GgufTextEngine> engine) {
  co_await gate;
  co_await engine->initialize(QStringLiteral(VANTRELL_TINY_LLAMA_PATH), 512);
  co_return engine;
}

// Lets time pass with the event loop running, to show that something does
// not happen: a busy machine gets less done in it, which can only hide a
// fault, never make one up.
void pumpFor(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(OrderlyExitTest, QuittingWhileTheModelLoadsWaitsForItAndFreesIt) {
  ServiceContainer container;
  container.preset(settingsPreferencesProvider,
                   std::make_shared<PreferencesStore>(test::freshDir() + "/preferences.ini"));
  QPromise<void> gate;
  gate.start();
  auto engine = std::make_shared<GgufTextEngine>();
  auto entry = std::make_shared<AsyncEntry<LocalAIEngine>>(AsyncEntry<LocalAIEngine>::Release{});
  entry->start(loadWhenOpened(gate.future(), engine));
  container.preset(aiEngineProvider, entry);

  int status = -1;
  bool loadedWhenExiting = true;
  auto exiting = OrderlyExit::run(container, {}, [&](int s) {
    status = s;
    loadedWhenExiting = engine->isLoaded();
  });
  pumpFor(3 * OrderlyExit::kFinalPauseMs);
  EXPECT_EQ(status, -1) << "the exit went on while the model was loading";

  gate.finish();
  test::awaitTask(std::move(exiting));
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(loadedWhenExiting) << "the model was freed before the exit";
  EXPECT_EQ(container.size(), 0);
}

}  // namespace
