/*
 * Checks how ServiceContainer builds, shares, replaces and releases the entries that providers
 * describe. The plain providers form a chain, source to watcher to secondLevel, with reader beside
 * it as a dependant that does not watch. They note builds and releases in g_events, and the tests
 * compare that list to prove the order; it is global, so the fixture empties it before each test.
 * An asynchronous provider fed by the same source covers loads that succeed, fail or are released
 * before they finish.
 */
#include "core/service_container.h"

#include "await_task.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

#include <string>
#include <vector>

using namespace vantrell;

namespace {

struct Counter {
  int value = 0;
};

class IntNotifier : public StateNotifier<int> {
 public:
  IntNotifier() : StateNotifier<int>(0) {}
  void set(int v) { setState(v); }
};

std::vector<std::string> g_events;

const Provider<IntNotifier> sourceProvider("source", [](Ref& ref) {
  g_events.push_back("build source");
  ref.onDispose([] { g_events.push_back("release source"); });
  return std::make_shared<IntNotifier>();
});

// The value is a snapshot taken at build time, so a later source state shows only after this entry
// has been released and built again.
const Provider<Counter> watcherProvider("watcher", [](Ref& ref) {
  auto c = std::make_shared<Counter>();
  c->value = ref.watch(sourceProvider)->state();
  g_events.push_back("build watcher " + std::to_string(c->value));
  ref.onDispose([] { g_events.push_back("release watcher"); });
  return c;
});

// Notes its release but not its build, so after a read that rebuilds the chain the last event is
// the watcher's.
const Provider<Counter> secondLevelProvider("secondLevel", [](Ref& ref) {
  auto c = std::make_shared<Counter>();
  c->value = ref.watch(watcherProvider)->value * 10;
  ref.onDispose([] { g_events.push_back("release secondLevel"); });
  return c;
});

// Registers no dispose callback, so its release leaves no trace in g_events.
const Provider<Counter> readerProvider("reader", [](Ref& ref) {
  ref.read(sourceProvider);  // read, not watched
  g_events.push_back("build reader");
  return std::make_shared<Counter>();
});

class ContainerTest : public ::testing::Test {
 protected:
  void SetUp() override { g_events.clear(); }
};

TEST_F(ContainerTest, EntriesAreCreatedOnFirstReadAndShared) {
  ServiceContainer c;
  // Neither isCreated nor peek may build the entry; the single build event checked at the end
  // covers these calls too.
  EXPECT_FALSE(c.isCreated(sourceProvider));
  EXPECT_EQ(c.peek(sourceProvider), nullptr);
  auto a = c.read(sourceProvider);
  auto b = c.read(sourceProvider);
  EXPECT_EQ(a, b);
  EXPECT_TRUE(c.isCreated(sourceProvider));
  EXPECT_EQ(g_events, (std::vector<std::string>{"build source"}));
}

TEST_F(ContainerTest, NotifierChangeReleasesWatchersTransitivelyAndRebuildsOnNextRead) {
  ServiceContainer c;
  EXPECT_EQ(c.read(secondLevelProvider)->value, 0);
  c.read(readerProvider);
  g_events.clear();

  c.read(sourceProvider)->set(7);
  // Watchers are released at once, deepest first; the source itself and a
  // plain reader stay.
  EXPECT_EQ(g_events, (std::vector<std::string>{"release secondLevel", "release watcher"}));
  EXPECT_FALSE(c.isCreated(watcherProvider));
  EXPECT_TRUE(c.isCreated(readerProvider));

  // Reading the end of the chain rebuilds the watcher on the way: state 7 gives 7, then 7 * 10 =
  // 70.
  EXPECT_EQ(c.read(secondLevelProvider)->value, 70);
  EXPECT_EQ(g_events.back(), "build watcher 7");
}

TEST_F(ContainerTest, InvalidatingAnEntryReleasesItsWatchersFirstAndNotifiesListeners) {
  ServiceContainer c;
  c.read(watcherProvider);
  QObject receiver;
  int sourceReplaced = 0, watcherReplaced = 0;
  c.listen(sourceProvider, &receiver, [&] { ++sourceReplaced; });
  c.listen(watcherProvider, &receiver, [&] { ++watcherReplaced; });
  g_events.clear();

  // Unlike a state change, this releases the source as well. The watcher's listener is called too,
  // although only the source was named.
  c.invalidate(sourceProvider);
  EXPECT_EQ(g_events, (std::vector<std::string>{"release watcher", "release source"}));
  EXPECT_EQ(sourceReplaced, 1);
  EXPECT_EQ(watcherReplaced, 1);

  c.read(watcherProvider);
  // The rebuilt source is a new notifier that starts at 0 again.
  EXPECT_EQ(g_events.back(), "build watcher 0");
}

TEST_F(ContainerTest, ListenersOfDestroyedReceiversAreDropped) {
  ServiceContainer c;
  c.read(sourceProvider);
  // Declared outside the inner scope, so a late call would still find a live counter and be
  // noticed.
  int calls = 0;
  {
    QObject receiver;
    c.listen(sourceProvider, &receiver, [&] { ++calls; });
  }
  c.read(sourceProvider)->set(1);
  EXPECT_EQ(calls, 0);
}

TEST_F(ContainerTest, DisposeReleasesNewestFirstAndRunsOnDestruction) {
  {
    ServiceContainer c;
    c.read(readerProvider);   // creates source first, then reader
    c.read(watcherProvider);  // newest
    g_events.clear();
  }
  // Creation order was source, reader, watcher. Release runs backwards, and the reader in the
  // middle is silent.
  EXPECT_EQ(g_events, (std::vector<std::string>{"release watcher", "release source"}));
}

TEST_F(ContainerTest, PresetOnlyEntriesFailLoudlyWithoutPresetAndServeThePreset) {
  const auto store = Provider<Counter>::presetOnly("store", QStringLiteral("The store is set at start."));
  // Captures store by reference, so store has to outlive every read of user.
  const Provider<Counter> user("user", [&store](Ref& ref) { return std::make_shared<Counter>(*ref.watch(store)); });

  ServiceContainer empty;
  try {
    // The error is raised while user is being built, by the watch on store, and must reach the
    // caller through that build.
    empty.read(user);
    FAIL() << "reading without preset must fail";
  } catch (const AppError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("The store is set at start."));
  }
  EXPECT_FALSE(empty.isCreated(user));  // a failed build leaves nothing behind
  EXPECT_EQ(empty.size(), 0);

  ServiceContainer c;
  c.preset(store, std::make_shared<Counter>(Counter{5}));
  EXPECT_EQ(c.read(user)->value, 5);
  c.preset(store, std::make_shared<Counter>(Counter{6}));  // replacing a preset rebuilds watchers
  EXPECT_EQ(c.read(user)->value, 6);
}

// The extern declaration lets loopA's function name loopB before its definition. The functions run
// only on a read, when both providers exist.
extern const Provider<Counter> loopB;
const Provider<Counter> loopA("loopA", [](Ref& ref) { return ref.watch(loopB); });
const Provider<Counter> loopB("loopB", [](Ref& ref) { return ref.watch(loopA); });

TEST_F(ContainerTest, CircularDependenciesAreReported) {
  ServiceContainer c;
  EXPECT_THROW(c.read(loopA), AppError);
  // Reading loopA starts loopB, which asks for the unfinished loopA; neither half-built entry may
  // remain.
  EXPECT_EQ(c.size(), 0);
}

TEST_F(ContainerTest, FamilyMembersAreSeparateEntries) {
  static const ProviderFamily<Counter, int> perSession("perSession", [](Ref&, const int& id) {
    return std::make_shared<Counter>(Counter{id});
  });
  ServiceContainer c;
  EXPECT_EQ(c.read(perSession(1))->value, 1);
  EXPECT_EQ(c.read(perSession(2))->value, 2);
  // The same id leads to the same entry, so ids 1 and 2 make two entries however often they are
  // read.
  EXPECT_EQ(c.read(perSession(1)), c.read(perSession(1)));
  EXPECT_EQ(c.size(), 2);
}

// --- asynchronously loaded entries --------------------------------------

struct Model {
  QString path;
  // Set by the provider's release function, so a test that still holds the model can see that it
  // was released.
  bool disposed = false;
};

QCoro::Task<void> sleepMs(int ms) {
  QTimer t;
  t.setSingleShot(true);
  t.start(ms);
  co_await t;
}

// The path is taken by value because it is used after the suspension, when a caller's temporary
// would be gone. The check also comes after the sleep, so a failing load is first seen as loading.
QCoro::Task<std::shared_ptr<Model>> loadModel(QString path) {
  co_await sleepMs(20);
  if (path.isEmpty()) throw AppError(QStringLiteral("Please select a model in the settings."));
  co_return std::make_shared<Model>(Model{path});
}

std::vector<std::shared_ptr<Model>> g_disposed;

const AsyncProvider<Model> modelProvider = makeAsyncProvider<Model>(
    "model",
    [](Ref& ref) {
      // Watched before the load begins, so a change of the source releases this entry even during
      // a load. State 0 gives no path and the load fails; state 3 gives model-3.gguf.
      const int v = ref.watch(sourceProvider)->state();
      return loadModel(v == 0 ? QString() : QStringLiteral("model-%1.gguf").arg(v));
    },
    [](Model& m) { m.disposed = true; });

TEST_F(ContainerTest, AsyncEntryLoadsReportsErrorsAndIsAwaited) {
  ServiceContainer c;
  auto entry = c.read(modelProvider);
  EXPECT_TRUE(entry->state().isLoading());
  EXPECT_EQ(entry->valueOrNull(), nullptr);
  try {
    test::awaitTask(entry->future());
    FAIL() << "the load must fail without a path";
  } catch (const AppError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Please select a model in the settings."));
  }
  EXPECT_TRUE(entry->state().hasError());
  // The state's error text carries the prefix "Exception: ", while the thrown error's message does
  // not.
  EXPECT_EQ(entry->state().error(), QStringLiteral("Exception: Please select a model in the settings."));

  c.read(sourceProvider)->set(3);  // a settings change: the failed entry is dropped
  auto reloaded = c.read(modelProvider);
  // The test still holds the old entry, so its address cannot have been reused and the comparison
  // is reliable.
  EXPECT_NE(reloaded, entry);
  auto model = test::awaitTask(reloaded->future());
  EXPECT_EQ(model->path, QStringLiteral("model-3.gguf"));
  EXPECT_EQ(reloaded->valueOrNull(), model);

  c.read(sourceProvider)->set(4);  // releases the loaded model
  // Release does not wait for the last owner: the test still shares the model, yet it is already
  // marked.
  EXPECT_TRUE(model->disposed);
}

TEST_F(ContainerTest, AsyncEntryReleasedWhileLoadingReleasesTheValueWhenItArrives) {
  ServiceContainer c;
  // A state other than 0 is set first, so that the load will succeed and there is a value to
  // release.
  c.read(sourceProvider)->set(1);
  auto entry = c.read(modelProvider);
  ASSERT_TRUE(entry->state().isLoading());
  c.read(sourceProvider)->set(2);  // released before the load finished
  // The held entry still delivers its model after the 20 ms, and by then the release function must
  // have run on it.
  auto model = test::awaitTask(entry->future());
  EXPECT_TRUE(model->disposed);
}

}  // namespace
