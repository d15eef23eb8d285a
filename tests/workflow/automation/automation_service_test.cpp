// The automation service: arming the triggers of the active workflows in a
// real store, real folders watched, schedules on a clock moved by hand.

#include "automation_test_support.h"

#include "qstring_print.h"

#include "workflow/automation/automation_providers.h"
#include "workflow/editor/workflow_commands.h"
#include "workflow/editor/workflow_providers.h"
#include "workflow/graph/node_types.h"
#include "workflow/nodes/crypto_utils.h"
#include "workflow/runlog/log_service.h"
#include "workflow/runlog/runlog_providers.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace vantrell;
using test::AutomationRig;
using test::GraphBuilder;
using test::at;
using test::oneNode;
using test::touch;
using Json = nlohmann::ordered_json;

namespace {

// The error rows of a workflow, as the run log holds them.
QStringList errorRowsOf(AutomationRig& rig, const QString& workflowId) {
  // Reads the stored rows, not the rig's `lines`, so a test that uses it shows that the error
  // reached the database and not just the observer. Rows of other workflows and plain progress
  // lines are dropped; the order stays that of getAllLogs().
  QStringList rows;
  for (const ExecutionLog& log : test::awaitTask(rig.db->getAllLogs()))
    if (log.workflowId == workflowId && log.isError) rows.append(log.message);
  return rows;
}

TEST(AutomationServiceTest, ANewFileInAWatchedFolderStartsOneRunWithItsPath) {
  AutomationRig rig;
  const QString dir = test::freshDir("inbox");
  const QString id = rig.store(oneNode(node_types::folderWatcher, {{"path", dir.toStdString()}}));
  rig.sync();
  ASSERT_EQ(rig.service->armedWatchKeys().size(), 1);

  QDir(dir).mkdir("subfolder");  // a subfolder starts no run
  touch(dir + "/report.csv");
  // Waits for at least one run, not exactly one: a wrongly started second run then ends the wait
  // as well and is caught by the exact comparison of `started` below, instead of showing up as a
  // timeout.
  ASSERT_TRUE(test::waitUntil([&] { return rig.finishedRuns() >= 1; }));
  test::letTimePass(100);  // a second run would have started by now
  EXPECT_EQ(rig.started, QStringList{id});
  // The whole list is compared, so an extra line fails the test too, for example one caused by the
  // subfolder.
  EXPECT_EQ(rig.texts(), (QStringList{"🚀 Starte Workflow: Flow folder_watcher", "▶️ Führe aus: [Folder Watcher]",
                                      "   -> 📁 FolderWatcher passes on path: " + dir + "/report.csv",
                                      ExecutionEngine::kSuccessLine}));

  // The run's lines are in the run log, under the workflow's id.
  auto log = rig.container.read(logServiceProvider);
  // The rows are written apart from the observer's lines; flushing first keeps the count of four
  // from depending on how far the writing has come.
  test::awaitTask(log->flush());
  const QList<ExecutionLog> rows = test::awaitTask(rig.db->getAllLogs());
  ASSERT_EQ(rows.size(), 4);
  // Index 2 is the third of the four lines compared above, so this also checks that the log keeps
  // the order in which the lines were reported.
  EXPECT_EQ(rows[2].workflowId, id);
  EXPECT_EQ(rows[2].message, "   -> 📁 FolderWatcher passes on path: " + dir + "/report.csv");
}

TEST(AutomationServiceTest, WhatIsArmedFollowsTheSettings) {
  const QString dir = test::freshDir("arming");
  // Never created in this test, so the two cases that use it fail on the folder itself and not on
  // the setting.
  const QString missing = dir + "/not-yet";
  struct Case {
    const char* name;
    QString type;
    Json data;
    int watches, schedules, polls;
  };
  // The last three numbers are the expected watches, schedules and mail polls. Missing and empty
  // are different things here: an empty mail host still arms the poll (0, 0, 1), while an empty
  // password or an empty folder path arms nothing (0, 0, 0).
  const Case cases[] = {
      {"folder watcher on a folder", node_types::folderWatcher, {{"path", dir.toStdString()}}, 1, 0, 0},
      {"folder watcher without path", node_types::folderWatcher, {{"path", nullptr}}, 0, 0, 0},
      {"folder watcher, empty path", node_types::folderWatcher, {{"path", ""}}, 0, 0, 0},
      {"folder watcher on a missing folder", node_types::folderWatcher, {{"path", missing.toStdString()}}, 0, 0, 0},
      {"file watcher in a missing folder", node_types::fileWatcher, {{"path", (missing + "/a.txt").toStdString()}}, 0, 0, 0},
      {"file watcher on a file yet to come", node_types::fileWatcher, {{"path", (dir + "/a.txt").toStdString()}}, 1, 0, 0},
      {"cron without setting: hourly", node_types::cronTrigger, {{"cron", nullptr}}, 0, 1, 0},
      {"cron that does not parse", node_types::cronTrigger, {{"cron", "every day"}}, 0, 0, 0},
      {"cron that is no text", node_types::cronTrigger, {{"cron", 5}}, 0, 0, 0},
      {"mail with password", node_types::imapTrigger, {{"host", "127.0.0.1"}, {"user", "u"}, {"password", "p"}}, 0, 0, 1},
      {"mail, empty host counts as present", node_types::imapTrigger, {{"host", ""}, {"user", "u"}, {"password", "p"}}, 0, 0, 1},
      {"mail with empty password", node_types::imapTrigger, {{"host", "h"}, {"user", "u"}, {"password", ""}}, 0, 0, 0},
      {"mail without host", node_types::imapTrigger, {{"host", nullptr}, {"user", "u"}, {"password", "p"}}, 0, 0, 0},
      {"mail without user", node_types::imapTrigger, {{"host", "h"}, {"user", nullptr}, {"password", "p"}}, 0, 0, 0},
      {"no trigger", node_types::textInput, Json::object(), 0, 0, 0},
  };
  for (const Case& c : cases) {
    // A new rig per case gives each its own store and line list, so the counts below belong to
    // this one workflow.
    AutomationRig rig;
    WorkflowGraph graph = oneNode(c.type, c.data);
    // null stands for a missing setting
    for (auto& [key, node] : graph.nodes) {
      // The builder lays the case's data over the node type's defaults, so leaving a key out of
      // the table would test the default instead. Erasing it here removes the setting altogether:
      // the case with a null "cron" is stored with no "cron" key and must still give one hourly
      // schedule.
      WorkflowNode n = node;
      for (auto it = c.data.begin(); it != c.data.end(); ++it)
        if (it.value().is_null()) n.data.erase(it.key());
      graph.nodes.insert(key, n);
    }
    rig.store(graph);
    rig.sync();
    EXPECT_EQ(rig.service->armedWatchKeys().size(), c.watches) << c.name;
    EXPECT_EQ(rig.service->armedScheduleKeys().size(), c.schedules) << c.name;
    EXPECT_EQ(rig.service->armedMailKeys().size(), c.polls) << c.name;
    // A trigger that arms nothing says why, once.
    const bool unarmedTrigger = c.watches + c.schedules + c.polls == 0 && c.type != node_types::textInput;
    // A case whose counts add up to 0 must report exactly one error, unless its node is no
    // trigger: "cron that does not parse" gives one, "mail with password" (sum 1) and the text
    // input give none. The assertion stops the test before errorTexts()[0] is read from an empty
    // list.
    ASSERT_EQ(rig.errorTexts().size(), unarmedTrigger ? 1 : 0) << c.name;
    if (unarmedTrigger) {
      EXPECT_TRUE(rig.errorTexts()[0].contains(": Trigger not armed: ")) << c.name;
    }
  }
  {  // a schedule stored as JSON null is a missing one: hourly
    // The loop above strips null settings before storing, so it can't cover this; here the graph
    // is stored with the null still in it.
    AutomationRig rig;
    rig.store(oneNode(node_types::cronTrigger, {{"cron", nullptr}}));
    rig.sync();
    EXPECT_EQ(rig.service->armedScheduleKeys().size(), 1);
    EXPECT_TRUE(rig.errorTexts().isEmpty());
  }
}

TEST(AutomationServiceTest, AFileWatcherOnAMissingFolderStaysUnarmedWhenTheFolderAppears) {
  AutomationRig rig;
  const QString parent = test::freshDir("later") + "/incoming";
  rig.store(oneNode(node_types::fileWatcher, {{"path", (parent + "/data.txt").toStdString()}}));
  // The sentinel makes "nothing happened" testable without a fixed wait: its folder exists from
  // the start, so its event must lead to a run.
  const QString sentinelDir = test::freshDir("sentinel");
  rig.store(oneNode(node_types::folderWatcher, {{"path", sentinelDir.toStdString()}}));
  rig.sync();
  EXPECT_EQ(rig.service->armedWatchKeys().size(), 1);

  ASSERT_TRUE(QDir().mkpath(parent));
  // Touched before the sentinel's file, so that a file watcher armed by mistake has had its event
  // by the time the sentinel's run is awaited.
  touch(parent + "/data.txt");
  touch(sentinelDir + "/x");
  ASSERT_TRUE(test::waitUntil([&] { return rig.finishedRuns() >= 1; }));
  EXPECT_EQ(rig.started.size(), 1);  // the sentinel's run only
  EXPECT_TRUE(rig.texts().contains("   -> 📁 FolderWatcher passes on path: " + sentinelDir + "/x"));

  // The next re-arming pass finds the folder.
  rig.sync();
  EXPECT_EQ(rig.service->armedWatchKeys().size(), 2);
}

TEST(AutomationServiceTest, EveryFifthMinuteOfLocalTimeAndNoMoreOnceDeactivated) {
  AutomationRig rig;
  QString node;
  const QString id = rig.store(oneNode(node_types::cronTrigger, {{"cron", "*/5 * * * *"}}, &node));
  rig.sync();
  QList<int> minutes;
  // The minute is noted when the start is signalled, not when the run ends; by then the hand-moved
  // clock would already stand at the end of runUntil().
  QObject::connect(rig.service.get(), &AutomationService::runStarted,
                   [&] { minutes << rig.clock->now().time().minute(); });
  // The clock starts at 09:58:30, so the marks passed are 10:00, 10:05, 10:10, 10:15 and 10:20;
  // the next, 10:25, lies beyond 10:21. The starts are compared right away, but the runs finish on
  // their own time and need the wait.
  rig.clock->runUntil(at("2026-03-04T10:21:00"));
  EXPECT_EQ(minutes, (QList<int>{0, 5, 10, 15, 20}));
  ASSERT_TRUE(test::waitUntil([&] { return rig.finishedRuns() == 5; }));
  EXPECT_TRUE(rig.texts().contains("   -> ⏰ Cron Trigger executed."));

  // This changes only the stored row; the schedule goes when the following sync() reads it.
  rig.setActive(id, false);
  rig.sync();
  EXPECT_TRUE(rig.service->armedScheduleKeys().isEmpty());
  EXPECT_FALSE(rig.clock->pendingWake());  // no timer left at all
  // Passes eight more five-minute marks, 10:25 to 11:00, none of which may start a run.
  rig.clock->runUntil(at("2026-03-04T11:00:00"));
  EXPECT_EQ(minutes.size(), 5);
}

TEST(AutomationServiceTest, WithNoModelChosenNothingRunsAndEachEventGetsAnErrorRow) {
  AutomationRig rig(/*withEngine=*/false);  // settings without a model path
  const QString dir = test::freshDir("nomodel");
  QString watcher, cron;
  const QString watched = rig.store(oneNode(node_types::folderWatcher, {{"path", dir.toStdString()}}, &watcher));
  const QString timed = rig.store(oneNode(node_types::cronTrigger, {{"cron", "* * * * *"}}, &cron));
  rig.sync();
  ASSERT_EQ(rig.service->armedWatchKeys().size() + rig.service->armedScheduleKeys().size(), 2);

  touch(dir + "/a.txt");
  // The file's event is waited for by itself before the clock moves. A skipped event reports a
  // single line, so lines.size() counts events here.
  ASSERT_TRUE(test::waitUntil([&] { return rig.lines.size() == 1; }));
  // From 09:58:30 the clock passes 09:59 and 10:00, which brings the lines from one to three.
  rig.clock->runUntil(at("2026-03-04T10:00:00"));  // two minutes: two events
  ASSERT_TRUE(test::waitUntil([&] { return rig.lines.size() == 3; }));
  EXPECT_TRUE(rig.started.isEmpty());
  const QString reason = QStringLiteral(": Run skipped: Exception: Please select a model in the settings.");
  test::awaitTask(rig.db->flush());
  EXPECT_EQ(errorRowsOf(rig, watched), QStringList{"ERROR in Node " + watcher + reason});
  // The same reason appears twice on purpose: a skipped run is recorded per event, whereas trouble
  // with arming is told once.
  EXPECT_EQ(errorRowsOf(rig, timed), (QStringList{"ERROR in Node " + cron + reason, "ERROR in Node " + cron + reason}));
}

TEST(AutomationServiceTest, OverlappingPassesLeaveOneWatcherPerTrigger) {
  AutomationRig rig;
  const QString dir = test::freshDir("overlap");
  rig.store(oneNode(node_types::folderWatcher, {{"path", dir.toStdString()}}));
  rig.store(oneNode(node_types::cronTrigger, {{"cron", "* * * * *"}}));
  // Three passes asked for at once, none awaited before the next: as quick toggles do.
  auto a = rig.service->syncActiveWorkflows();
  auto b = rig.service->syncActiveWorkflows();
  auto c = rig.service->syncActiveWorkflows();
  // The last pass is awaited first, so the result must not depend on the caller awaiting the
  // passes in the order they were asked for.
  test::awaitTask(std::move(c));
  test::awaitTask(std::move(a));
  test::awaitTask(std::move(b));
  EXPECT_EQ(rig.service->armedWatchKeys().size(), 1);
  EXPECT_EQ(rig.service->armedScheduleKeys().size(), 1);

  touch(dir + "/one.txt");
  ASSERT_TRUE(test::waitUntil([&] { return rig.finishedRuns() >= 1; }));
  // Moves from 09:58:30 to exactly one full minute, so one schedule gives one event and, with the
  // file's run, two in all. A doubled watcher or schedule would push `started` past two.
  rig.clock->runUntil(at("2026-03-04T09:59:00"));
  ASSERT_TRUE(test::waitUntil([&] { return rig.finishedRuns() >= 2; }));
  test::letTimePass(100);
  EXPECT_EQ(rig.started.size(), 2);  // one run per event, not one per pass
}

TEST(AutomationServiceTest, ABrokenRowOrUndecryptablePasswordFailsThatWorkflowAloneWithAnErrorRow) {
  const QString dir = test::freshDir("broken");
  const auto cron = [] { return oneNode(node_types::cronTrigger, {{"cron", "* * * * *"}}); };
  {
    AutomationRig rig;
    rig.store(cron());
    // Stored between the two good workflows, so a pass that stopped at the broken row would leave
    // one schedule instead of two. The error names SYSTEM where a node id would stand, since the
    // unreadable graph offers none.
    const QString broken = newUuid();
    rig.storeRaw(broken, "{\"nodes\": [");  // not JSON
    rig.store(cron());
    rig.sync();
    EXPECT_EQ(rig.service->armedScheduleKeys().size(), 2);  // both good ones, around the broken one
    const QStringList errors = errorRowsOf(rig, broken);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("ERROR in Node SYSTEM: Trigger not armed: "))) << errors[0].toStdString();
  }
  {
    AutomationRig rig;
    GraphBuilder b("Mail first");
    b.add(node_types::cronTrigger, {{"cron", "* * * * *"}});
    // The plain password in the table above arms a poll; this one has to be decrypted first, and
    // that fails. The mail node sits between two triggers that could be armed by themselves, which
    // shows that neither the one before nor the one after survives.
    const QString mail = b.add(node_types::imapTrigger, {{"host", "h"}, {"user", "u"}, {"password", "ENC:bm90IHJlYWxseQ=="}});
    b.add(node_types::folderWatcher, {{"path", dir.toStdString()}});
    WorkflowGraph bad = b.graph();
    // Set here because store() takes the graph by value: an id made there would not show up in
    // `bad`, and the checks below need it.
    bad.id = newUuid();
    rig.store(bad);
    rig.store(oneNode(node_types::folderWatcher, {{"path", dir.toStdString()}}));
    rig.sync();
    // Nothing of the failing workflow, not even the trigger armed before the
    // password was read; the other workflow is armed.
    EXPECT_TRUE(rig.service->armedScheduleKeys().isEmpty());
    EXPECT_TRUE(rig.service->armedMailKeys().isEmpty());
    ASSERT_EQ(rig.service->armedWatchKeys().size(), 1);
    // A watch key begins with its workflow's id, so the prefix tells which of the two workflows,
    // both watching the same folder, was armed.
    EXPECT_FALSE(rig.service->armedWatchKeys()[0].startsWith(bad.id));
    const QStringList errors = errorRowsOf(rig, bad.id);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("ERROR in Node ") + mail + QStringLiteral(": Trigger not armed: ")))
        << errors[0].toStdString();
  }
  {  // an encrypted password that decrypts arms the poll
    AutomationRig rig;
    // Encrypted with the crypto service of the same container the automation service is given, so
    // that the stored text can be decrypted when the trigger is armed.
    const QString secret = rig.container.read(cryptoProvider)->encrypt("s3cret");
    rig.store(oneNode(node_types::imapTrigger, {{"host", "h"}, {"user", "u"}, {"password", secret.toStdString()}}));
    rig.sync();
    EXPECT_EQ(rig.service->armedMailKeys().size(), 1);
  }
}

TEST(AutomationServiceTest, TheEditorsActivationSwitchReArms) {
  AutomationRig rig;
  const QString dir = test::freshDir("toggle");
  GraphBuilder b("Toggled");
  b.add(node_types::folderWatcher, {{"path", dir.toStdString()}});
  WorkflowGraph graph = b.graph();
  graph.id = newUuid();
  // The container's own service: the editor reaches it through its listener.
  auto editor = rig.container.read(workflowProvider);
  editor->loadWorkflow(graph);
  WorkflowCommands commands = WorkflowCommands::fromContainer(rig.container);
  // No sync() is called in this test: the switch alone has to bring about the arming and the
  // disarming.
  test::awaitTask(commands.setActive(true));
  // rig.service is a separate instance that the editor's listener does not reach, so checking its
  // keys would prove nothing.
  auto service = rig.container.read(automationServiceProvider);
  // Awaiting setActive() does not promise that the re-arming pass is done, so the keys are polled,
  // here and after switching off.
  ASSERT_TRUE(test::waitUntil([&] { return service->armedWatchKeys().size() == 1; }));
  test::awaitTask(commands.setActive(false));
  ASSERT_TRUE(test::waitUntil([&] { return service->armedWatchKeys().isEmpty(); }));
}

}  // namespace
