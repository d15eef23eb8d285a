// The automation as a dependable runner: one per store, armed again after a
// restart with its trigger records kept, events kept while the model loads,
// trouble told once in the run log. Real stores, real folders, real locks.

#include "automation_test_support.h"

#include "qstring_print.h"

#include "core/app_error.h"
#include "platform/runner_lock.h"
#include "storage/run_records.h"
#include "workflow/graph/node_types.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QProcess>
#include <QPromise>

#include <optional>

#include <unistd.h>

#include <qcoro/qcorofuture.h>

#include <gtest/gtest.h>

using namespace vantrell;
using test::AutomationRig;
using test::GraphBuilder;
using test::at;
using test::oneNode;
using test::touch;
using Json = nlohmann::ordered_json;

namespace {

// A copy: the rows are often a temporary (the service's triggerHealth()).
std::optional<TriggerHealth> healthOf(const QList<TriggerHealth>& rows, const QString& key) {
  for (const TriggerHealth& row : rows)
    if (row.triggerKey == key) return row;
  return std::nullopt;
}

TEST(RunnerLockTest, OneHolderAtATimeEvenInOneProcessAndNothingLeftThatBlocks) {
  const QString path = test::freshDir("lock") + "/store.sqlite.automation.lock";
  EXPECT_FALSE(RunnerLock::holder(path).has_value());  // no file yet
  {
    RunnerLock::Claim first = RunnerLock::tryClaim(path);
    ASSERT_TRUE(first.lock.isHeld());
    EXPECT_EQ(RunnerLock::holder(path), std::optional<pid_t>(::getpid()));

    RunnerLock::Claim second = RunnerLock::tryClaim(path);
    EXPECT_FALSE(second.lock.isHeld());
    EXPECT_EQ(second.heldBy, ::getpid());
    // Asking who holds it does not take it from a claim made meanwhile.
    EXPECT_TRUE(RunnerLock::holder(path).has_value());
    EXPECT_FALSE(RunnerLock::tryClaim(path).lock.isHeld());
  }
  EXPECT_TRUE(QFile::exists(path));
  EXPECT_FALSE(RunnerLock::holder(path).has_value());
  EXPECT_TRUE(RunnerLock::tryClaim(path).lock.isHeld());
  EXPECT_THROW(RunnerLock::tryClaim(test::freshDir("lock") + "/missing/dir/x.lock"), AppError);
}

TEST(AutomationRunnerTest, ARestartArmsTheSameTriggersAndTheRecordsAddUp) {
  AutomationRig rig;
  const QString inbox = test::freshDir("restart");
  QString watcher;
  const QString folderFlow = rig.store(oneNode(node_types::folderWatcher, {{"path", inbox.toStdString()}}, &watcher));
  rig.store(oneNode(node_types::cronTrigger, {{"cron", "*/5 * * * *"}}));
  rig.sync();
  const QStringList watches = rig.service->armedWatchKeys();
  const QStringList schedules = rig.service->armedScheduleKeys();
  ASSERT_EQ(watches.size() + schedules.size(), 2);

  rig.clock->jumpTo(at("2026-03-04T09:59:10"));
  touch(inbox + "/first.txt");
  ASSERT_TRUE(test::waitUntil([&] { return rig.finishedRuns() >= 1; }));
  const QString key = folderFlow + "_" + watcher;
  const std::optional<TriggerHealth> fired = healthOf(rig.service->triggerHealth(), key);
  ASSERT_TRUE(fired.has_value());
  EXPECT_EQ(fired->kind, "folder");
  EXPECT_EQ(fired->armedAt, at("2026-03-04T09:58:30"));
  EXPECT_EQ(fired->lastFiredAt, at("2026-03-04T09:59:10"));
  EXPECT_EQ(fired->runsStarted, 1);

  // The process ends; a new one opens the same store and arms at start.
  rig.service.reset();
  test::awaitTask(rig.db->flush());
  auto reopened = std::make_shared<AppDatabase>(rig.db->path());
  auto restarted = rig.newService(reopened);
  rig.clock->jumpTo(at("2026-03-04T10:30:00"));
  test::awaitTask(restarted->syncActiveWorkflows());
  EXPECT_EQ(restarted->armedWatchKeys(), watches);
  EXPECT_EQ(restarted->armedScheduleKeys(), schedules);

  touch(inbox + "/second.txt");
  ASSERT_TRUE(test::waitUntil([&] { return rig.finishedRuns() >= 2; }));
  test::awaitTask(reopened->flush());
  const QList<TriggerHealth> stored = test::awaitTask(reopened->getTriggerHealth());
  ASSERT_EQ(stored.size(), 2);
  const std::optional<TriggerHealth> again = healthOf(stored, key);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->runsStarted, 2);  // one run before the restart, one after
  EXPECT_EQ(again->armedAt, at("2026-03-04T10:30:00"));
  EXPECT_EQ(again->workflowName, "Flow folder_watcher");
  EXPECT_TRUE(again->lastError.isEmpty());
  restarted.reset();
  test::awaitTask(reopened->close());
}

// A run started by a watcher keeps what it was started with: the trigger,
// its payload (the path that came in), and per node the values on each
// port, with the settings' secrets replaced.
TEST(AutomationRunnerTest, AWatcherRunRecordsItsPayloadAndEachPortsValue) {
  AutomationRig rig;
  const QString inbox = test::freshDir("recorded");
  const QString secret = QStringLiteral("ENC:d2F0Y2hlci1zZWNyZXQtZm9yLXRlc3Q=");
  GraphBuilder b(QStringLiteral("Recorded watcher"));
  const QString watcher = b.add(node_types::folderWatcher, Json{{"path", inbox.toStdString()}});
  const QString regex = b.add(node_types::regexExtractor, Json{{"pattern", "order-[0-9]+"}, {"apiKey", secret.toStdString()}});
  b.connect(watcher, "_out_path", regex, "_in_txt");
  const QString flow = rig.store(b.graph());
  rig.sync();
  const QString arrived = inbox + "/order-77.txt";
  touch(arrived);
  ASSERT_TRUE(test::waitUntil([&] { return rig.finishedRuns() >= 1; })) << rig.texts().join('\n').toStdString();
  test::awaitTask(rig.db->flush());

  const QList<RecordedRun> runs = test::awaitTask(rig.db->listRuns(flow, 0));
  ASSERT_EQ(runs.size(), 1);
  const std::optional<RecordedRunDetail> detail = test::awaitTask(rig.db->getRun(runs[0].id));
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->run.outcome(), "success") << detail->run.error.toStdString();
  EXPECT_EQ(detail->run.triggerNodeId, watcher);
  const Json payload = Json::parse(detail->run.triggerPayloadJson.toStdString());
  EXPECT_EQ(QString::fromStdString(payload.value(watcher.toStdString(), std::string())), arrived)
      << detail->run.triggerPayloadJson.toStdString();

  const auto valueAt = [&](const QString& nodeId, bool outputs, const QString& port) {
    for (const RecordedNode& node : detail->nodes) {
      if (node.nodeId != nodeId) continue;
      for (const RecordedValue& v : outputs ? node.outputs : node.inputs)
        if (v.port == port) return v.text;
    }
    return QStringLiteral("<none>");
  };
  const QString quoted = "\"" + arrived + "\"";
  EXPECT_EQ(valueAt(watcher, true, watcher + "_out_path"), quoted);
  EXPECT_EQ(valueAt(regex, false, regex + "_in_txt"), quoted);
  EXPECT_EQ(valueAt(regex, true, regex + "_out_val"), "\"order-77\"");
  for (const RecordedNode& node : detail->nodes) {
    EXPECT_FALSE(node.settingsJson.contains(secret.mid(4))) << node.settingsJson.toStdString();
    if (node.nodeId == regex) EXPECT_TRUE(node.settingsJson.contains("\"apiKey\":\"•••\"")) << node.settingsJson.toStdString();
  }
  EXPECT_FALSE(detail->run.snapshotJson.contains(secret.mid(4)));
}

TEST(AutomationRunnerTest, ASecondRunnerOnTheStoreArmsNothingUntilTheFirstEnds) {
  AutomationService::Options quick;
  quick.takeOverInterval = std::chrono::milliseconds(50);
  AutomationRig rig(true, std::chrono::seconds(60), quick);
  const QString inbox = test::freshDir("two");
  rig.store(oneNode(node_types::folderWatcher, {{"path", inbox.toStdString()}}));
  rig.sync();
  ASSERT_EQ(rig.service->armedWatchKeys().size(), 1);

  auto second = rig.newService(std::make_shared<AppDatabase>(rig.db->path()));
  test::awaitTask(second->syncActiveWorkflows());
  test::awaitTask(second->syncActiveWorkflows());
  EXPECT_TRUE(second->armedWatchKeys().isEmpty());
  EXPECT_EQ(second->runnerElsewhere(), ::getpid());
  const QString told = "Automation is already running in process " + QString::number(::getpid()) +
                       "; its triggers are armed there.";
  EXPECT_EQ(rig.texts(), QStringList{told});  // once, not once per pass

  touch(inbox + "/one.txt");
  ASSERT_TRUE(test::waitUntil([&] { return rig.finishedRuns() >= 1; }));
  test::letTimePass(150);
  EXPECT_EQ(rig.started.size(), 1);  // one run per event, not one per process

  // The first runner ends: the second takes over on its own.
  rig.service.reset();
  ASSERT_TRUE(test::waitUntil([&] { return second->armedWatchKeys().size() == 1; }));
  EXPECT_EQ(second->runnerElsewhere(), 0);
  touch(inbox + "/two.txt");
  ASSERT_TRUE(test::waitUntil([&] { return rig.finishedRuns() >= 2; }));
  EXPECT_EQ(rig.started.size(), 2);

  test::awaitTask(rig.db->flush());
  const QList<ExecutionLog> rows = test::awaitTask(rig.db->getAllLogs());
  ASSERT_FALSE(rows.isEmpty());
  EXPECT_EQ(rows.first().workflowId, AutomationService::kSystemWorkflowId);
  EXPECT_EQ(rows.first().message, told);
  second.reset();
}

// Another program deletes the runner's lock file (a clean-up of stray lock
// files, a sync client), and once it also makes a new one that another
// process locks: others must never find the path unlocked while this one
// runs the automation, nor two runners arm the same triggers.
constexpr int kGenerousMs = test::kHangGuardMs;  // only guards against a hang

TEST(AutomationRunnerTest, ALockFileDeletedOrReplacedIsTakenAgainOrItsNewHolderRunsAlone) {
  AutomationService::Options quick;
  quick.takeOverInterval = std::chrono::milliseconds(50);
  AutomationRig rig(true, std::chrono::seconds(60), quick);
  const QString inbox = test::freshDir("replaced");
  rig.store(oneNode(node_types::folderWatcher, {{"path", inbox.toStdString()}}));
  rig.sync();
  ASSERT_EQ(rig.service->armedWatchKeys().size(), 1);
  const QString lockFile = AutomationService::lockPathFor(rig.db->path());
  const std::optional<pid_t> us(::getpid());
  ASSERT_EQ(RunnerLock::holder(lockFile), us);

  // Deleted: the runner makes it again and keeps its triggers.
  ASSERT_TRUE(QFile::remove(lockFile));
  EXPECT_EQ(RunnerLock::holder(lockFile), std::nullopt);
  ASSERT_TRUE(test::waitUntil([&] { return RunnerLock::holder(lockFile) == us; }));
  EXPECT_EQ(rig.service->armedWatchKeys().size(), 1);
  touch(inbox + "/after-delete.txt");
  ASSERT_TRUE(test::waitUntil([&] { return rig.finishedRuns() >= 1; }));

  // Replaced by one that another process holds (made and locked before this
  // process handles another event): that one runs the automation alone now.
  QProcess other;
  other.start(QStringLiteral("/usr/bin/python3"),
              {"-c",
               "import fcntl, os, struct, sys, time\n"
               "path = sys.argv[1]\n"
               "os.unlink(path)\n"
               "fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o644)\n"
               "fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack('hhqqi', fcntl.F_WRLCK, 0, 0, 0, 0))\n"
               "os.write(fd, (str(os.getpid()) + '\\n').encode())\n"
               "print('locked', flush=True)\n"
               "time.sleep(600)\n",
               lockFile});
  QDeadlineTimer deadline(kGenerousMs);
  while (!other.canReadLine() && !deadline.hasExpired() && other.state() != QProcess::NotRunning)
    other.waitForReadyRead(1000);
  ASSERT_EQ(other.readLine(), "locked\n") << other.readAllStandardError().toStdString();
  const std::optional<pid_t> them(pid_t(other.processId()));
  ASSERT_TRUE(test::waitUntil([&] { return rig.service->armedWatchKeys().isEmpty(); }));
  EXPECT_FALSE(rig.service->holdsRunnerLock());
  EXPECT_EQ(rig.service->runnerElsewhere(), *them);
  EXPECT_EQ(RunnerLock::holder(lockFile), them);
  EXPECT_EQ(rig.texts().filter("Automation is already running in process " + QString::number(*them)).size(), 1);

  // It ends: this one takes the automation back.
  other.kill();
  ASSERT_TRUE(other.waitForFinished(kGenerousMs));
  ASSERT_TRUE(test::waitUntil([&] { return rig.service->armedWatchKeys().size() == 1; }));
  EXPECT_EQ(RunnerLock::holder(lockFile), us);
  touch(inbox + "/after-takeover.txt");
  ASSERT_TRUE(test::waitUntil([&] { return rig.finishedRuns() >= 2; }));
}

// An engine that loads until the test opens the gate, then loads or fails.
QCoro::Task<std::shared_ptr<LocalAIEngine>> loadWhenOpened(QFuture<void> gate, bool fails) {
  co_await gate;
  if (fails) throw AppError(QStringLiteral("The model file is damaged."));
  co_return std::make_shared<test::ScriptedEngine>();
}

TEST(AutomationRunnerTest, EventsDuringASlowModelLoadRunAfterItInOrderOrAreSkippedWithTheReason) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the load fails" : "the load succeeds");
    AutomationService::Options small;
    small.maxWaitingEventsPerWorkflow = 3;
    AutomationRig rig(/*withEngine=*/false, std::chrono::seconds(60), small);
    QPromise<void> gate;
    gate.start();
    auto entry = std::make_shared<AsyncEntry<LocalAIEngine>>(AsyncEntry<LocalAIEngine>::Release{});
    entry->start(loadWhenOpened(gate.future(), fails));
    rig.container.preset(aiEngineProvider, entry);

    const QString inbox = test::freshDir("slow");
    QString watcher;
    const QString id = rig.store(oneNode(node_types::folderWatcher, {{"path", inbox.toStdString()}}, &watcher));
    rig.sync();
    for (const char* name : {"a", "b", "c"}) touch(inbox + "/" + name);
    ASSERT_TRUE(test::waitUntil([&] { return rig.service->waitingEvents() == 3; }));
    touch(inbox + "/d");
    ASSERT_TRUE(test::waitUntil([&] { return !rig.errorTexts().isEmpty(); }));
    EXPECT_TRUE(rig.started.isEmpty());
    EXPECT_EQ(rig.service->waitingEvents(), 3);
    // The fourth event is more than may wait: skipped at once, with the reason.
    EXPECT_EQ(rig.errorTexts(), QStringList{"ERROR in Node " + watcher +
                                            ": Run skipped: 3 events of this workflow already wait for the language "
                                            "model to load."});

    gate.finish();
    if (!fails) {
      ASSERT_TRUE(test::waitUntil([&] { return rig.finishedRuns() == 3; }));
      QStringList paths;
      for (const QString& text : rig.texts())
        if (text.startsWith("   -> 📁")) paths << text.section('/', -1);
      EXPECT_EQ(paths, (QStringList{"a", "b", "c"}));
      EXPECT_EQ(rig.started, (QStringList{id, id, id}));
      EXPECT_EQ(healthOf(rig.service->triggerHealth(), id + "_" + watcher)->runsStarted, 3);
    } else {
      ASSERT_TRUE(test::waitUntil([&] { return rig.errorTexts().size() == 4; }));
      EXPECT_TRUE(rig.started.isEmpty());
      for (const QString& text : rig.errorTexts().mid(1))
        EXPECT_EQ(text, "ERROR in Node " + watcher + ": Run skipped: Exception: The model file is damaged.");
      EXPECT_EQ(healthOf(rig.service->triggerHealth(), id + "_" + watcher)->lastError,
                "Run skipped: Exception: The model file is damaged.");
    }
    EXPECT_EQ(rig.service->waitingEvents(), 0);
  }
}

TEST(AutomationRunnerTest, ArmingTroubleIsToldOnceAndRecordedUntilItIsMended) {
  AutomationRig rig;
  const QString missing = test::freshDir("mend") + "/incoming";
  QString watcher;
  const QString id = rig.store(oneNode(node_types::folderWatcher, {{"path", missing.toStdString()}}, &watcher));
  rig.sync();
  rig.sync();  // the same trouble again: not told twice
  const QString told = "ERROR in Node " + watcher + ": Trigger not armed: Exception: The folder '" + missing + "' does not exist.";
  EXPECT_EQ(rig.errorTexts(), QStringList{told});
  const std::optional<TriggerHealth> failed = healthOf(rig.service->triggerHealth(), id + "_" + watcher);
  ASSERT_TRUE(failed.has_value());
  EXPECT_FALSE(failed->armedAt.isValid());
  EXPECT_EQ(failed->lastError, "Trigger not armed: Exception: The folder '" + missing + "' does not exist.");

  ASSERT_TRUE(QDir().mkpath(missing));
  rig.sync();
  EXPECT_EQ(rig.service->armedWatchKeys().size(), 1);
  const std::optional<TriggerHealth> mended = healthOf(rig.service->triggerHealth(), id + "_" + watcher);
  ASSERT_TRUE(mended.has_value());
  EXPECT_TRUE(mended->armedAt.isValid());
  EXPECT_TRUE(mended->lastError.isEmpty());
  EXPECT_EQ(rig.errorTexts().size(), 1);

  // What the store holds is what the service holds.
  test::awaitTask(rig.db->flush());
  const QList<TriggerHealth> stored = test::awaitTask(rig.db->getTriggerHealth());
  ASSERT_EQ(stored.size(), 1);
  EXPECT_EQ(stored[0].armedAt, mended->armedAt);
  EXPECT_TRUE(stored[0].lastError.isEmpty());
}

}  // namespace
