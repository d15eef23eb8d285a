// The execution dashboard on a real store in the test's documents folder:
// the log panel's states, live lines, copy, export and clear, the filter, and
// the triggers panel with the automation in this process or in another one.

#include "await_task.h"
#include "locked_directory.h"
#include "main_window_fixture.h"
#include "screen_rig.h"
#include "test_env.h"
#include "wait_until.h"

#include "core/detach.h"
#include "core/service_container.h"
#include "platform/documents_dir.h"
#include "platform/preferences_store.h"
#include "platform/runner_lock.h"
#include "settings/onboarding_notifier.h"
#include "settings/settings_providers.h"
#include "storage/app_database.h"
#include "storage/live_query.h"
#include "storage/storage_providers.h"
#include "ui/common/bottom_notice.h"
#include "ui/common/confirm_dialog.h"
#include "ui/dashboard/execution_dashboard_screen.h"
#include "ui/shell/branch_stack.h"
#include "ui/dashboard/log_line_delegate.h"
#include "ui/dashboard/log_list_model.h"
#include "ui/dashboard/trigger_table_model.h"
#include "ui/theme/theme.h"
#include "workflow/automation/automation_providers.h"
#include "workflow/automation/automation_service.h"
#include "workflow/automation/trigger_board.h"
#include "workflow/engine/execution_engine.h"
#include "workflow/graph/node_factory.h"
#include "workflow/graph/node_types.h"
#include "workflow/graph/uuid.h"
#include "workflow/graph/workflow_json.h"
#include "startup/router.h"
#include "startup/router_providers.h"
#include "workflow/editor/run_browser.h"
#include "workflow/editor/workflow_providers.h"
#include "workflow/runlog/log_line_text.h"
#include "workflow/runlog/log_service.h"
#include "workflow/runlog/run_log_observer.h"
#include "workflow/runlog/runlog_providers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <gtest/gtest.h>

namespace vantrell {
namespace {

using test::awaitTask;

// Fills the four columns the tests care about. The default time is evaluated at each call, so a
// row given none carries the moment it was made.
ExecutionLogsCompanion logRow(const QString& workflowId, const QString& message, bool isError,
                              QDateTime at = QDateTime::currentDateTime()) {
  ExecutionLogsCompanion row;
  row.workflowId = workflowId;
  row.message = message;
  row.isError = isError;
  row.timestamp = at;
  return row;
}

// Bare names, not paths: a caller has to join them with documentsDir() before it opens or removes
// one. The pattern also catches the stale files that the replacement test lays down itself.
QStringList exportFiles() {
  return QDir(documentsDir()).entryList({QStringLiteral("vantrell_logs_*.csv")}, QDir::Files, QDir::Name);
}

// Whether some pixel of the area is close to colour: glyph cores are drawn
// in the pen's colour, their edges blended with the panel.
bool showsColour(const QImage& image, const QRect& area, const QColor& colour) {
  // Clipped first, because reading a pixel outside the image is invalid. An area wholly outside
  // leaves an empty rectangle, so neither loop runs and the answer is false.
  const QRect r = area.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // The three channel differences are added up and must stay below 24: a pixel 7 off in each
      // channel (21) counts as the colour, one 8 off in each (24) does not.
      if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
              std::abs(c.blue() - colour.blue()) <
          24)
        return true;
    }
  return false;
}

// Gives each test an empty store and no export files, then short ways to the screen's parts. A
// test fills the store, calls open() and waits for the panel, in that order or with rows added
// after open() when it is about live updates. The wait helpers return false on a timeout, so they
// belong inside ASSERT_TRUE.
class DashboardScreenTest : public test::ScreenTest {
 protected:
  void SetUp() override {
    test::removeAppStore(true);
    // Several tests compare the complete list of export files or its size, so one left by an
    // earlier test would make them fail.
    for (const QString& name : exportFiles()) QFile::remove(QDir(documentsDir()).filePath(name));
    prepare(test::ScreenLook::application, false);
  }

  void TearDown() override {
    // The screen goes before the wait, so work it left running detached is finished before the
    // next test clears the store. Deleting null is harmless when a test stopped before it had
    // built a screen.
    delete screen;
    screen = nullptr;
    awaitTask(waitForDetachedTasks());
  }

  // Overwrites the pointer without deleting what it held, so a test that already built a screen
  // must delete that one first. Rows stored before this call are part of the first result the
  // panel shows.
  void open() {
    screen = new ExecutionDashboardScreen(container, &window);
    showScreen(screen, {1200, 800});
  }

  // The log list is itself a page of the stacked widget, which makes its parent the stack and the
  // stack's current widget the state on show. The unchecked cast holds only while the list sits
  // directly in the stack.
  QWidget* shownLogState() { return static_cast<QStackedWidget*>(find<QListView>("dashboardLogList")->parentWidget())->currentWidget(); }
  QListView* logList() { return find<QListView>("dashboardLogList"); }
  // The view works on this model with no proxy between them, so a row number means the same line
  // in the model, in visualRect() and in these tests.
  LogListModel* logModel() { return static_cast<LogListModel*>(logList()->model()); }
  TriggerTableModel* triggerModel() {
    return static_cast<TriggerTableModel*>(find<QTableView>("dashboardTriggerTable")->model());
  }
  // Asks for the page as well as the count, since the model could hold the right number of rows
  // while the stack still shows another page.
  bool showsLines(int count) {
    return test::waitUntil([&] { return shownLogState() == logList() && logModel()->rowCount() == count; });
  }
  // Empty both when no notice was ever made and when the last one is hidden, so tests can wait for
  // a notice to come and to go with the same call.
  QString notice() {
    BottomNotice* n = BottomNotice::current(screen);
    return n && n->isVisible() ? n->text() : QString();
  }

  std::shared_ptr<AppDatabase> db() { return container.read(dbProvider); }
  std::shared_ptr<LogService> log() { return container.read(logServiceProvider); }
  // Writes to the store directly, past the log service, and returns once the row is in. That lets
  // a test choose the timestamp, which the service's calls used here do not take.
  void insert(const QString& workflowId, const QString& message, bool isError,
              QDateTime at = QDateTime::currentDateTime()) {
    awaitTask(db()->insertLog(logRow(workflowId, message, isError, at)));
  }
  // Without a trigger type the graph is saved with no nodes, which is enough for the filter and
  // for a name to look up. With one, it gets a single trigger node. Returns the new id, which log
  // rows and trigger records refer to.
  QString saveWorkflow(const QString& name, const QString& triggerType = QString(), const QString& path = QString(),
                       bool active = false) {
    WorkflowGraph graph;
    graph.id = newUuid();
    graph.name = name;
    if (!triggerType.isEmpty()) {
      WorkflowNode node = NodeFactory::createNode(NodePosition{0, 0}, triggerType);
      node.data["path"] = path.toStdString();
      graph.nodes.insert(node.id, node);
    }
    // Awaited, so a sync of the active workflows called next finds this one. The name is stored
    // beside the JSON as well as inside it.
    awaitTask(db()->saveWorkflow(SavedWorkflow{graph.id, name, toJsonText(graph), active, QDateTime::currentDateTime()}));
    return graph.id;
  }
  // The row must be laid out in the view: visualRect() is empty for a row that is not, and the
  // clicks would then miss it.
  void doubleClickRow(int row) {
    const QRect rect = logList()->visualRect(logModel()->index(row));
    // As a window system delivers it: the second press arrives as the double click.
    QTest::mouseClick(logList()->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(logList()->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseRelease(logList()->viewport(), Qt::LeftButton, {}, rect.center());
  }

  // Owned by the fixture, although the window is its Qt parent. TearDown() deletes it while the
  // window still stands, and a deleted child takes itself off its parent's list.
  ExecutionDashboardScreen* screen = nullptr;
};

TEST_F(DashboardScreenTest, ThePanelShowsLoadingThenWaitingThenLinesAndTheHeaderItsTexts) {
  screen = new ExecutionDashboardScreen(container, &window);
  // Checked straight after construction with no wait between, as the loading page is gone once the
  // first result arrives.
  EXPECT_NE(shownLogState()->findChild<QWidget*>(QStringLiteral("dashboardLogLoading")), nullptr)
      << "the first result is still on its way";
  // open() is about to replace the pointer, and a second screen under the same window would give
  // find() two widgets for each name.
  delete screen;
  open();
  ASSERT_TRUE(test::waitUntil([&] { return shownLogState() == find<QLabel>("dashboardLogEmpty"); }));
  EXPECT_EQ(find<QLabel>("dashboardLogEmpty")->text(), QStringLiteral("> Waiting for execution events..."));
  EXPECT_EQ(find<QLabel>("dashboardLogEmpty")->font().family(), LogLineDelegate::lineFont().family());
  EXPECT_EQ(find<QLabel>("dashboardTitle")->text(), QStringLiteral("Execution Dashboard"));
  EXPECT_EQ(find<QLabel>("dashboardSubtitle")->text(), QStringLiteral("Real-time log of all automated workflows"));
  EXPECT_EQ(find<QPushButton>("dashboardExportButton")->text(), QStringLiteral("Export CSV"));
  EXPECT_EQ(find<QPushButton>("dashboardClearButton")->text(), QStringLiteral("Clear Log"));

  // Added with the screen already open: the row must reach the panel on its own and switch it from
  // the empty page to the list.
  insert(QStringLiteral("0123456789abcdef"), QStringLiteral("hello"), false);
  ASSERT_TRUE(showsLines(1));
}

TEST_F(DashboardScreenTest, AStoreThatCannotOpenShowsTheErrorInRed) {
  // The store's folder is a plain file: every query fails.
  const QString blocker = test::freshDir() + QStringLiteral("/not-a-folder");
  { QFile f(blocker); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); }
  // A path below a plain file can be neither opened nor created. It is preset before open(), so
  // the screen is built on the failing store from the start.
  container.preset(dbProvider, std::make_shared<AppDatabase>(blocker + QStringLiteral("/store.sqlite")));
  open();
  auto* error = find<QLabel>("dashboardLogError");
  ASSERT_TRUE(test::waitUntil([&] { return shownLogState() == error; }));
  EXPECT_TRUE(error->text().startsWith(QStringLiteral("Error loading the Logs:\n"))) << error->text().toStdString();
  // The prefix alone would pass the check above, so the length proves that some reason was added
  // without tying the test to its wording.
  EXPECT_GT(error->text().size(), QStringLiteral("Error loading the Logs:\n").size()) << "the reason follows";
  EXPECT_TRUE(error->styleSheet().contains(LogLineDelegate::kErrorColor.name()));
}

TEST_F(DashboardScreenTest, LinesAreNewestFirstInThreeColumnsWithTheirKindsColours) {
  const QDateTime base = QDateTime::currentDateTime().addSecs(-100);
  insert(QStringLiteral("aaaaaaaa-1111-2222-3333-444444444444"), QStringLiteral("first, fine"), false, base);
  insert(QStringLiteral("short"), QStringLiteral("then broken"), true, base.addSecs(5));
  open();
  ASSERT_TRUE(showsLines(2));
  const QModelIndex newest = logModel()->index(0);
  EXPECT_EQ(newest.data(LogListModel::MessageRole).toString(), QStringLiteral("then broken"));
  EXPECT_EQ(newest.data(LogListModel::TimeRole).toString(),
            QLatin1Char('[') + base.addSecs(5).toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(']'));
  // The id is cut to its first eight characters and the dots are added either way: "short" keeps
  // all five letters, while "aaaaaaaa-1111-..." becomes "WF:aaaaaaaa..." on the next line.
  EXPECT_EQ(newest.data(LogListModel::WorkflowRole).toString(), QStringLiteral("WF:short..."));
  EXPECT_EQ(logModel()->index(1).data(LogListModel::WorkflowRole).toString(), QStringLiteral("WF:aaaaaaaa..."));

  // Grabs the viewport and not the whole list, because visualRect() answers in viewport
  // coordinates. A frame around the list would otherwise shift the areas examined below.
  const QImage image = logList()->viewport()->grab().toImage();
  const int left = LogLineDelegate::messageLeft();
  for (int row : {0, 1}) {
    const QRect line = logList()->visualRect(logModel()->index(row));
    // The columns lie side by side: time from 0 to kTimeWidth, then the workflow for
    // kWorkflowWidth, and the message from messageLeft() to the line's end.
    const QRect message(left, line.top(), line.width() - left, line.height());
    const QRect time(0, line.top(), LogLineDelegate::kTimeWidth, line.height());
    const QRect workflow(LogLineDelegate::kTimeWidth, line.top(), LogLineDelegate::kWorkflowWidth, line.height());
    SCOPED_TRACE(row);
    // Row 0 is the error, row 1 the plain line. Each message must show its own colour and lack the
    // other's, so painting both kinds alike fails here.
    EXPECT_EQ(showsColour(image, message, LogLineDelegate::kErrorColor), row == 0);
    EXPECT_EQ(showsColour(image, message, LogLineDelegate::kInfoColor), row == 1);
    EXPECT_TRUE(showsColour(image, time, LogLineDelegate::kTimeColor));
    EXPECT_TRUE(showsColour(image, workflow, LogLineDelegate::kWorkflowColor));
  }
}

TEST_F(DashboardScreenTest, LinesOfARunningWorkflowArriveAtTheTopWithoutResettingTheList) {
  const QDateTime old = QDateTime::currentDateTime().addSecs(-3600);
  awaitTask(db()->run<void>([old](StoreConnection&) {}, 0));
  // Stores 505 rows, "old 0" to "old 504", queued and flushed once instead of awaited one by one.
  // They share one timestamp an hour back, so the live lines are newer than all of them and the
  // order among the old ones cannot come from the time.
  for (int i = 0; i < AppDatabase::kRecentLogsLimit + 5; ++i)
    db()->queueLog(logRow(QStringLiteral("wf"), QStringLiteral("old %1").arg(i), false, old));
  awaitTask(db()->flush());
  open();
  ASSERT_TRUE(showsLines(AppDatabase::kRecentLogsLimit)) << "the newest 500, not the whole log";
  // Taken after the first fill, which may itself reset the model. Only what the live lines cause
  // is compared at the end.
  const int resets = logModel()->resets();

  for (int i = 0; i < 3; ++i) log()->logInfo(QStringLiteral("wf"), QStringLiteral("live %1").arg(i));
  // Waits on the top line's text, because the row count is 500 both before and after the live
  // lines and would tell nothing.
  ASSERT_TRUE(test::waitUntil([&] {
    return logModel()->index(0).data(LogListModel::MessageRole).toString() == QStringLiteral("live 2");
  }));
  EXPECT_EQ(logModel()->rowCount(), AppDatabase::kRecentLogsLimit);
  EXPECT_EQ(logModel()->index(1).data(LogListModel::MessageRole).toString(), QStringLiteral("live 1"));
  EXPECT_EQ(logModel()->index(2).data(LogListModel::MessageRole).toString(), QStringLiteral("live 0"));
  // Three live lines push the newest old one down to index 3. The list held "old 5" to "old 504";
  // with the three on top it keeps "old 8" to "old 504", 497 rows, and so stays at 500.
  EXPECT_EQ(logModel()->index(3).data(LogListModel::MessageRole).toString(), QStringLiteral("old 504"));
  EXPECT_EQ(logModel()->resets(), resets) << "new lines are inserted, the oldest removed";
}

TEST_F(DashboardScreenTest, AFailingRunByHandShowsOneRedSystemErrorLine) {
  WorkflowGraph graph;
  graph.id = newUuid();
  graph.name = QStringLiteral("Broken");
  WorkflowNode save = NodeFactory::createNode(NodePosition{0, 0}, node_types::saveFile);  // nothing feeds it
  graph.nodes.insert(save.id, save);
  open();
  RunOptions options;
  options.services = &container;
  // The observer turns the run's events into log lines under this workflow's id. The screen is
  // never told about the run and learns of it from the store.
  options.observer = logRunTo(log(), graph.id, false);
  ExecutionEngine engine(graph, options);
  // The failing node does not make the awaited run throw: the failure has to be found in the log.
  awaitTask(engine.execute());
  awaitTask(log()->flush());

  ASSERT_TRUE(test::waitUntil([&] { return logModel()->rowCount() >= 3; }));
  QStringList errors;
  for (const ExecutionLog& row : logModel()->rows())
    if (row.isError) errors.append(row.message);
  // One failure gives one red line. Logging it for the node and again for the whole run would give
  // two.
  ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
  // The line names SYSTEM as its node and not the save node's id, since it is the run's fatal
  // error that is reported.
  EXPECT_TRUE(errors[0].startsWith(QStringLiteral("ERROR in Node SYSTEM: ") + ExecutionEngine::kFatalPrefix))
      << errors[0].toStdString();
  EXPECT_TRUE(logModel()->index(0).data(LogListModel::IsErrorRole).toBool()) << "the run's last line is on top";
}

TEST_F(DashboardScreenTest, DoubleClickCopiesTheWholeLineAndSaysSoForOneSecond) {
  const QDateTime at = QDateTime::currentDateTime();
  insert(QStringLiteral("0123456789abcdef-full-id"), QStringLiteral("copy me, please"), false, at);
  open();
  ASSERT_TRUE(showsLines(1));
  // Without this, text left by an earlier copy could be mistaken for the result of this one.
  QApplication::clipboard()->clear();
  // Started before the click, so the notice's second lies within what it
  // measures however slowly the machine gets through the lines between.
  QElapsedTimer sinceClick;
  sinceClick.start();
  doubleClickRow(0);
  // The copy carries the full id, where the panel cuts it to eight characters, and the time
  // without the brackets of the time column.
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("[WF:0123456789abcdef-full-id] ") +
                                                   at.toString(QStringLiteral("HH:mm:ss")) +
                                                   QStringLiteral(" - copy me, please"));
  EXPECT_EQ(notice(), QStringLiteral("Log copied to clipboard!"));
  // The notice is set to go after one second (its timer, not a stopwatch, says
  // so: a busy machine may show it longer), and it does not go before.
  auto* hide = BottomNotice::current(screen)->findChild<QTimer*>();
  ASSERT_NE(hide, nullptr);
  EXPECT_TRUE(hide->isActive());
  EXPECT_EQ(hide->interval(), 1000);
  // notice() is empty once the notice is hidden, so this waits for the timer to have done its
  // work.
  ASSERT_TRUE(test::waitUntil([&] { return notice().isEmpty(); }));
  // 900: a coarse timer may fire up to 5 % early.
  EXPECT_GE(sinceClick.elapsed(), 900);
}

TEST_F(DashboardScreenTest, ExportTellsWhereTheFileWentOrThatThereWasNothing) {
  open();
  ASSERT_TRUE(test::waitUntil([&] { return shownLogState() == find<QLabel>("dashboardLogEmpty"); }));
  QTest::mouseClick(find<QPushButton>("dashboardExportButton"), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return !notice().isEmpty(); }));
  EXPECT_EQ(notice(), QStringLiteral("No logs to export!"));
  // Having nothing to export is no failure, so the notice has the success look. The next check
  // makes sure no empty file was left behind.
  EXPECT_EQ(BottomNotice::current(screen)->kind(), BottomNotice::Kind::success);
  EXPECT_TRUE(exportFiles().isEmpty());

  // Both rows are in the store when insert() returns, but the test does not wait for the panel to
  // show them before it exports.
  insert(QStringLiteral("wf"), QStringLiteral("Hello, world"), false);
  insert(QStringLiteral("wf"), QStringLiteral("say \"hi\""), true);
  // Clears away the first notice, so what is read below belongs to the second click.
  BottomNotice::current(screen)->hide();
  QTest::mouseClick(find<QPushButton>("dashboardExportButton"), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return notice().startsWith(QStringLiteral("Export to:\n")); }));
  EXPECT_EQ(BottomNotice::current(screen)->kind(), BottomNotice::Kind::success);
  // Whatever follows the prefix is the full path, which the test then uses to open the file.
  const QString path = notice().mid(QStringLiteral("Export to:\n").size());
  EXPECT_EQ(exportFiles(), QStringList{QFileInfo(path).fileName()});
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray csv = file.readAll();
  // A message with a comma is put in quotes, and inner quotes are doubled: say "hi" is written as
  // "say ""hi""".
  EXPECT_TRUE(csv.contains(",FALSE,\"Hello, world\"\r\n")) << csv.toStdString();
  // The later row ends the file, so the export runs oldest first, the reverse of the panel. Its
  // last row has no line break after it.
  EXPECT_TRUE(csv.endsWith(",TRUE,\"say \"\"hi\"\"\"")) << csv.toStdString();
}

TEST_F(DashboardScreenTest, AnExportNamedLikeAnEarlierFileReplacesIt) {
  insert(QStringLiteral("wf"), QStringLiteral("only line"), false);
  open();
  ASSERT_TRUE(showsLines(1));
  // Files already standing under every name the next few seconds can give.
  // A machine too busy to export within them has proved nothing yet: it
  // tries again with a longer stretch.
  QString path;
  // How many stale files the successful round laid down, which is also how many may exist after
  // the export.
  qsizetype standing = 0;
  // One file per millisecond: 3000 in the first round, then 6000, 12000 and so on. Writing them
  // takes time out of the same stretch, which is why a slow machine needs a longer one. The loop
  // ends when an export fell inside it.
  for (qint64 span = 3000; path.isEmpty(); span *= 2) {
    // Removes the last round's stale files and its late export, or the final count would include
    // them.
    for (const QString& name : exportFiles()) QFile::remove(QDir(documentsDir()).filePath(name));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (qint64 ms = now; ms < now + span; ++ms) {
      QFile f(QDir(documentsDir()).filePath(QStringLiteral("vantrell_logs_%1.csv").arg(ms)));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("stale");
    }
    // The last round's notice has the same prefix and would end the wait below before the new
    // export was done.
    if (BottomNotice::current(screen)) BottomNotice::current(screen)->hide();
    QTest::mouseClick(find<QPushButton>("dashboardExportButton"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return notice().startsWith(QStringLiteral("Export to:\n")); }));
    const QString exported = notice().mid(QStringLiteral("Export to:\n").size());
    // The file's name carries its time: "vantrell_logs_1700000000000.csv" gives 1700000000000. A
    // name with anything else after the prefix gives 0 and fails the next check.
    const qint64 at = QFileInfo(exported).completeBaseName().mid(QStringLiteral("vantrell_logs_").size()).toLongLong();
    ASSERT_GE(at, now);
    // Stale files stand for now up to now + span - 1, so only a time below now + span proves that
    // the export met an existing file.
    if (at < now + span) {
      path = exported;
      standing = span;
    }
  }
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The header in first place shows that the stale text was replaced and not written after.
  EXPECT_TRUE(file.readAll().startsWith("ID,WorkflowID,Timestamp,IsError,Message\r\n"));
  EXPECT_EQ(exportFiles().size(), standing) << "replaced, not added beside";
}

TEST_F(DashboardScreenTest, AnUnwritableDocumentsFolderGivesTheRedNoticeAndChangesNothing) {
  insert(QStringLiteral("wf"), QStringLiteral("kept"), false);
  open();
  ASSERT_TRUE(showsLines(1));
  QStringList before;
  {
    // The lock lasts to the closing brace, so the export runs against the locked folder and the
    // checks after it do not.
    test::LockedDirectory locked(documentsDir());
    // The skip returns from the test body, which unlocks through the destructor, and TearDown()
    // still runs.
    if (!locked.locked()) GTEST_SKIP() << "the documents folder cannot be locked here";
    QTest::mouseClick(find<QPushButton>("dashboardExportButton"), Qt::LeftButton);
    // Waits inside the braces, because the export goes on after the click and has to fail before
    // the folder is unlocked.
    ASSERT_TRUE(test::waitUntil([&] { return !notice().isEmpty(); }));
  }
  EXPECT_TRUE(notice().startsWith(QStringLiteral("Error during Export: "))) << notice().toStdString();
  EXPECT_GT(notice().size(), QStringLiteral("Error during Export: ").size());
  EXPECT_EQ(BottomNotice::current(screen)->kind(), BottomNotice::Kind::error);
  EXPECT_TRUE(exportFiles().isEmpty());
  EXPECT_EQ(awaitTask(db()->getAllLogs()).size(), 1);
  EXPECT_EQ(logModel()->rowCount(), 1);
}

TEST_F(DashboardScreenTest, ClearLogEmptiesTheStoreAndThePanelAtOnce) {
  insert(QStringLiteral("wf"), QStringLiteral("one"), false);
  insert(QStringLiteral("wf"), QStringLiteral("two"), true);
  open();
  ASSERT_TRUE(showsLines(2));
  // No run is recorded here, so the click clears straight away. The next test covers the question
  // asked when there are some.
  QTest::mouseClick(find<QPushButton>("dashboardClearButton"), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return shownLogState() == find<QLabel>("dashboardLogEmpty"); }));
  EXPECT_EQ(find<QLabel>("dashboardLogEmpty")->text(), QStringLiteral("> Waiting for execution events..."));
  EXPECT_TRUE(awaitTask(db()->getAllLogs()).isEmpty());
}

TEST_F(DashboardScreenTest, ClearLogWithRecordedRunsAsksWhetherTheyGoToo) {
  RecordedRun run;
  run.id = QStringLiteral("run-1");
  run.workflowId = QStringLiteral("wf");
  run.snapshotJson = QStringLiteral("{}");
  run.startedAt = QDateTime::currentDateTime();
  // Writes the start of a run straight into the store, with no workflow executed. Its presence is
  // what makes Clear Log ask.
  db()->queueStep([run](StoreConnection& c) { run_records::writeStart(c, run); });
  const auto runsLeft = [&] { return awaitTask(db()->listRuns(QString(), 0)).size(); };
  open();
  // The order matters: the first round keeps the run, so the second is asked again. The other way
  // round, no run would be left and no dialog would appear.
  for (const bool both : {false, true}) {
    SCOPED_TRACE(both ? "runs too" : "only the log");
    // Each round needs a line of its own, since the round before emptied the log.
    insert(QStringLiteral("wf"), QStringLiteral("line"), false);
    ASSERT_TRUE(showsLines(1));
    QTest::mouseClick(find<QPushButton>("dashboardClearButton"), Qt::LeftButton);
    ConfirmDialog* dialog = nullptr;
    // The assignment inside the condition keeps the dialog found by the last poll. It may exist
    // before it is shown, hence the separate wait for visibility.
    ASSERT_TRUE(test::waitUntil([&] { return (dialog = window.findChild<ConfirmDialog*>()) != nullptr; }));
    ASSERT_TRUE(test::waitUntil([&] { return dialog->isVisible(); }));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("dialogText"))->text(),
              QStringLiteral("Also clear the recorded runs? They keep what each node received and passed on in "
                             "past runs."));
    if (!both) dialog->grab().save(QStringLiteral(VANTRELL_SCREENSHOT_DIR "/dashboard-clear-runs-dialog.png"));
    // Confirm clears the log and the runs, the alternative only the log. Both go on with clearing,
    // so neither is a cancel.
    auto* button = dialog->findChild<QPushButton*>(both ? QStringLiteral("dialogConfirm") : QStringLiteral("dialogAlternative"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), both ? QStringLiteral("Clear Runs Too") : QStringLiteral("Only the Log"));
    QTest::mouseClick(button, Qt::LeftButton);
    // Waits until the dialog is destroyed and not merely hidden, or the second round could find
    // this one again.
    ASSERT_TRUE(test::waitUntil([&] { return window.findChild<ConfirmDialog*>() == nullptr; }));
    ASSERT_TRUE(test::waitUntil([&] { return shownLogState() == find<QLabel>("dashboardLogEmpty"); }));
    EXPECT_TRUE(awaitTask(db()->getAllLogs()).isEmpty());
    EXPECT_EQ(runsLeft(), both ? 0 : 1);
  }
}

TEST_F(DashboardScreenTest, ALineOfARecordedRunLinksToThatRunInTheEditor) {
  // The third argument ties the line to a recorded run. Lines made by insert() have no run id.
  log()->logInfo(QStringLiteral("wf-linked"), QStringLiteral("a line of a recorded run"), QStringLiteral("run-7"));
  awaitTask(log()->flush());
  open();
  ASSERT_TRUE(showsLines(1));
  QListView* list = logList();
  EXPECT_EQ(logModel()->index(0, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("Click to open this run in the editor"));
  // A single click opens the run, while a double click copies the line.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(logModel()->index(0, 0)).center());
  auto router = container.read(routerProvider);
  // The change of place may come after the click has returned, so it is waited for. The run
  // browser is read only then.
  ASSERT_TRUE(test::waitUntil([&] { return router->location() == QStringLiteral("/workflows"); }));
  const RunBrowserState& wanted = container.read(runBrowserProvider)->state();
  // The click leaves workflow and run here as a wish for the editor to pick up. Neither of them
  // exists in the store, and the ids are still passed on unchanged.
  EXPECT_EQ(wanted.wantedWorkflowId, QStringLiteral("wf-linked"));
  EXPECT_EQ(wanted.wantedRunId, QStringLiteral("run-7"));
}

TEST_F(DashboardScreenTest, TheFilterNarrowsTheShownLinesAndLeavesTheStore) {
  const QString alpha = saveWorkflow(QStringLiteral("Alpha"));
  const QString beta = saveWorkflow(QStringLiteral("Beta"));
  insert(alpha, QStringLiteral("alpha fine"), false);
  insert(alpha, QStringLiteral("alpha broken"), true);
  insert(beta, QStringLiteral("beta broken"), true);
  insert(beta, QStringLiteral("beta fine"), false);
  open();
  ASSERT_TRUE(showsLines(4));
  auto* chooser = find<QComboBox>("dashboardWorkflowFilter");
  // Two saved workflows and the "All workflows" entry in front make three. Beta is therefore index
  // 2, used below.
  ASSERT_TRUE(test::waitUntil([&] { return chooser->count() == 3; }));
  EXPECT_EQ(chooser->itemText(0), QStringLiteral("All workflows"));
  EXPECT_EQ(chooser->itemText(1), QStringLiteral("Alpha"));

  // Reads the model at once, with no wait, so the checks after each click also prove that a filter
  // takes effect immediately.
  auto shown = [&] {
    QStringList messages;
    for (const ExecutionLog& row : logModel()->rows()) messages.append(row.message);
    return messages;
  };
  QTest::mouseClick(find<QAbstractButton>("dashboardErrorsOnly"), Qt::LeftButton);
  EXPECT_EQ(shown(), (QStringList{"beta broken", "alpha broken"}));
  chooser->setCurrentIndex(2);
  // setCurrentIndex() does not emit activated(), which QComboBox keeps for a user's choice, so the
  // test emits it itself.
  emit chooser->activated(2);
  EXPECT_EQ(shown(), (QStringList{"beta broken"}));
  QTest::mouseClick(find<QAbstractButton>("dashboardErrorsOnly"), Qt::LeftButton);
  // Turning off the error filter leaves the workflow filter in force: both Beta lines return and
  // Alpha's stay hidden.
  EXPECT_EQ(shown(), (QStringList{"beta fine", "beta broken"}));

  // A new line of another workflow stays hidden; the store keeps everything.
  log()->logError(alpha, QStringLiteral("n1"), QStringLiteral("later"));
  awaitTask(log()->flush());
  // That nothing appears cannot be waited for. The line is in the store after the flush, and the
  // pause gives a wrong update time to show.
  test::letTimePass(150);
  EXPECT_EQ(shown(), (QStringList{"beta fine", "beta broken"}));
  EXPECT_EQ(awaitTask(db()->getAllLogs()).size(), 5);

  chooser->setCurrentIndex(0);
  emit chooser->activated(0);
  // Four lines from the start and the one that arrived while hidden: lifting the filter brings it
  // in without a new write.
  EXPECT_EQ(shown().size(), 5);
}

TEST_F(DashboardScreenTest, AHostileMessageStaysOneSafeLineAndIsCopiedWhole) {
  // A megabyte with line breaks, a tab, an escape and a right-to-left
  // override that would otherwise turn the columns around.
  QString message = QStringLiteral("start\nsecond\tline \x1b[31m") + QChar(0x202E) + QStringLiteral("txet desrever");
  // Adds 1,048,576 characters with no space among them, so wrapping finds no natural place to
  // break.
  message += QString(1024 * 1024, QLatin1Char('x'));
  insert(QStringLiteral("wf-hostile"), message, true);
  open();
  ASSERT_TRUE(showsLines(1));
  auto* delegate = static_cast<LogLineDelegate*>(logList()->itemDelegate());
  const QModelIndex line = logModel()->index(0);
  // Uses the same width the message column has on screen, so these are the lines as they would be
  // painted.
  const QStringList lines = delegate->messageLines(line, logList()->viewport()->width() - LogLineDelegate::messageLeft());
  EXPECT_LE(lines.size(), LogLineDelegate::kMaxMessageLines);
  for (const QString& l : lines) {
    EXPECT_FALSE(l.contains(QLatin1Char('\n')) || l.contains(QLatin1Char('\t')) || l.contains(QChar(0x1b)));
    EXPECT_FALSE(l.contains(QChar(0x202E)));
  }
  // The row's height is bounded by the line limit and not by the message: at most kMaxMessageLines
  // font heights, with the padding once above and once below.
  EXPECT_LE(logList()->visualRect(line).height(),
            LogLineDelegate::kMaxMessageLines * QFontMetrics(LogLineDelegate::lineFont(true)).height() +
                2 * LogLineDelegate::kVerticalPadding);
  doubleClickRow(0);
  // A time as HH:mm:ss has eight characters whatever the hour, so zeros give the right length
  // without knowing the row's timestamp.
  EXPECT_EQ(QApplication::clipboard()->text().size(),
            QStringLiteral("[WF:wf-hostile] 00:00:00 - ").size() + message.size());
  EXPECT_TRUE(QApplication::clipboard()->text().endsWith(message));
}

TEST_F(DashboardScreenTest, TheTriggersPanelListsThisProcesssTriggersWithTheFailingOneInRed) {
  const QString watched = test::freshDir(QStringLiteral("watched"));
  // Both workflows are saved as active, so the sync tries to arm them. They differ in the folder:
  // this one exists, the other's "gone" below it was never made.
  const QString fine = saveWorkflow(QStringLiteral("Inbox watcher"), node_types::folderWatcher, watched, true);
  const QString broken =
      saveWorkflow(QStringLiteral("Lost folder"), node_types::folderWatcher, watched + QStringLiteral("/gone"), true);
  auto service = container.read(automationServiceProvider);
  open();
  awaitTask(service->syncActiveWorkflows());
  ASSERT_TRUE(test::waitUntil([&] { return triggerModel()->rowCount() == 2; }));
  // The status line speaks up only when the triggers are held elsewhere. Empty means this process
  // has them.
  EXPECT_TRUE(find<QLabel>("dashboardTriggerStatus")->text().isEmpty());

  auto cell = [&](int row, int column, int role = Qt::DisplayRole) {
    return triggerModel()->index(row, column).data(role);
  };
  // By workflow name: "Inbox watcher" before "Lost folder".
  EXPECT_EQ(cell(0, TriggerTableModel::WorkflowColumn).toString(), QStringLiteral("Inbox watcher"));
  EXPECT_EQ(cell(0, TriggerTableModel::KindColumn).toString(), QStringLiteral("folder"));
  // The exact time is not known to the test, so it only rules out the text for a trigger that is
  // not armed.
  EXPECT_NE(cell(0, TriggerTableModel::ArmedColumn).toString(), TriggerTableModel::kNotArmed);
  EXPECT_EQ(cell(0, TriggerTableModel::FiredColumn).toString(), TriggerTableModel::kNever);
  EXPECT_EQ(cell(0, TriggerTableModel::RunsColumn).toInt(), 0);
  // An invalid value leaves the colour to the view, so a healthy row is drawn like ordinary text.
  EXPECT_FALSE(cell(0, TriggerTableModel::WorkflowColumn, Qt::ForegroundRole).isValid());

  EXPECT_EQ(cell(1, TriggerTableModel::WorkflowColumn).toString(), QStringLiteral("Lost folder"));
  EXPECT_EQ(cell(1, TriggerTableModel::ArmedColumn).toString(), TriggerTableModel::kNotArmed);
  EXPECT_TRUE(cell(1, TriggerTableModel::ErrorColumn).toString().contains(AutomationService::kNotArmedPrefix));
  EXPECT_EQ(cell(1, TriggerTableModel::KindColumn, Qt::ForegroundRole).value<QColor>(), TriggerTableModel::kErrorColor);
  (void)fine;
  (void)broken;

  // A trigger whose workflow is gone reads under its id.
  TriggerHealth orphan;
  // Only the id is set, so there is no workflow name for the label to use.
  orphan.workflowId = QStringLiteral("deleted-id");
  EXPECT_EQ(TriggerBoard::workflowLabel(orphan), QStringLiteral("deleted-id"));

  // The picture: error and info lines, the triggers with one in error.
  const QString wf = fine;
  const QDateTime t = QDateTime::currentDateTime();
  // The times step from four seconds ago to one, which keeps the lines in the order of a real run.
  insert(wf, ExecutionEngine::kStartPrefix + QStringLiteral("Inbox watcher"), false, t.addSecs(-4));
  insert(wf, ExecutionEngine::kNodePrefix + QStringLiteral("Folder Watcher") + ExecutionEngine::kNodeSuffix, false,
         t.addSecs(-3));
  insert(wf, QStringLiteral("   -> 📂 New file: /home/user/inbox/invoice-2026-03.pdf"), false, t.addSecs(-3));
  insert(broken, LogService::errorLine(QStringLiteral("SYSTEM"), ExecutionEngine::kFatalPrefix +
                                                                       QStringLiteral("Exception: Save File Node: No Text at Input Port!")),
         true, t.addSecs(-2));
  insert(wf, ExecutionEngine::kSuccessLine, false, t.addSecs(-1));
  // Five lines were inserted above, so a sixth can only have come from the service, which logs
  // while it syncs.
  ASSERT_TRUE(test::waitUntil([&] { return logModel()->rowCount() >= 6; }));
  QTest::qWait(100);
  ASSERT_TRUE(window.grab().save(VANTRELL_SCREENSHOT_DIR "/dashboard.png"));
}

TEST_F(DashboardScreenTest, TriggersArmedInAnotherProcessAreNamedAndShownAsStored) {
  // Saved inactive and without a trigger node, so the row expected below can come only from the
  // stored trigger record.
  const QString wf = saveWorkflow(QStringLiteral("Nightly report"));
  TriggerHealth stored;
  // The key is the workflow's id, an underscore and the node's id.
  stored.triggerKey = wf + QStringLiteral("_cron1");
  stored.workflowId = wf;
  stored.nodeId = QStringLiteral("cron1");
  stored.kind = QStringLiteral("schedule");
  stored.armedAt = QDateTime::currentDateTime().addSecs(-600);
  stored.lastFiredAt = QDateTime::currentDateTime().addSecs(-60);
  stored.runsStarted = 7;
  awaitTask(db()->replaceTriggerHealth({stored}));
  // This test process stands for the other runner: it holds the store's lock.
  RunnerLock::Claim claim = RunnerLock::tryClaim(AutomationService::lockPathFor(db()->path()));
  // The claim lives to the end of the test. Released earlier, the lock would be free for the
  // service to take.
  ASSERT_TRUE(claim.lock.isHeld());
  auto service = container.read(automationServiceProvider);
  awaitTask(service->syncActiveWorkflows());  // finds the lock held and arms nothing
  open();
  ASSERT_TRUE(test::waitUntil([&] { return triggerModel()->rowCount() == 1; }));
  const QString status = find<QLabel>("dashboardTriggerStatus")->text();
  // The holder's pid is this process's own, because the test took the lock itself.
  EXPECT_TRUE(status.startsWith(QStringLiteral("Triggers are armed in another process (pid %1)").arg(::getpid())))
      << status.toStdString();
  EXPECT_EQ(triggerModel()->index(0, TriggerTableModel::WorkflowColumn).data().toString(), QStringLiteral("Nightly report"));
  // The stored count is shown as it stands, though this process has started no run.
  EXPECT_EQ(triggerModel()->index(0, TriggerTableModel::RunsColumn).data().toInt(), 7);
  EXPECT_EQ(triggerModel()->index(0, TriggerTableModel::KindColumn).data().toString(), QStringLiteral("schedule"));
  // The service said once, in the log, where the triggers are.
  ASSERT_TRUE(showsLines(1));
  EXPECT_TRUE(logModel()->rows()[0].message.startsWith(AutomationService::runningElsewhereText(::getpid())));
  ASSERT_TRUE(window.grab().save(VANTRELL_SCREENSHOT_DIR "/dashboard-elsewhere.png"));
}

TEST_F(DashboardScreenTest, EveryControlHasANameAndTabReachesIt) {
  open();
  QStringList reached;
  QWidget* start = find<QPushButton>("dashboardExportButton");
  start->setFocus();
  QWidget* w = start;
  // Twelve steps are more than the six controls need and keep the walk finite if it never comes
  // back to the start.
  for (int i = 0; i < 12; ++i) {
    // A control without an accessible name is passed over, so a missing name fails the final check
    // just as an unreachable control does.
    if (!w->accessibleName().isEmpty()) reached.append(w->objectName());
    // The focus chain holds every widget of the window, those that refuse Tab included. The loop
    // below skips them, as the Tab key would.
    w = w->nextInFocusChain();
    while (w && !(w->focusPolicy() & Qt::TabFocus)) w = w->nextInFocusChain();
    // The chain is circular: meeting the first button again means that each stop has been visited.
    if (!w || w == start) break;
  }
  for (const char* name : {"dashboardExportButton", "dashboardClearButton", "dashboardErrorsOnly",
                           "dashboardWorkflowFilter", "dashboardLogList", "dashboardTriggerTable"})
    EXPECT_TRUE(reached.contains(QString::fromLatin1(name))) << name << " in " << reached.join(' ').toStdString();
}

TEST(LogListModelTest, ANewResultThatContinuesTheShownOneIsAppliedAsInsertsAndRemovals) {
  // Builds rows from ids given newest first, as the panel lists them. The id doubles as the
  // message, and the time stays unset.
  auto rows = [](std::initializer_list<qint64> ids) {
    QList<ExecutionLog> list;
    for (qint64 id : ids) list.append(ExecutionLog{id, QStringLiteral("wf"), QString::number(id), false, {}});
    return list;
  };
  struct Case {
    const char* name;
    QList<ExecutionLog> next;
    bool reset;
  };
  // Each case follows a shown list of 5, 4, 3, 2. It continues when the old rows still form one
  // unbroken run below any new ones: 8, 7, 6, 5, 4 is three inserts on top and two removals at the
  // end. In 6, 5, 3, 2 the 4 is missing from the middle, and 20, 19, 18 shares no row, so both
  // reset.
  const Case cases[] = {
      {"new lines on top", rows({7, 6, 5, 4, 3, 2}), false},
      {"new lines on top, the oldest dropped", rows({8, 7, 6, 5, 4}), false},
      {"the same lines", rows({5, 4, 3, 2}), false},
      {"only the oldest dropped", rows({5, 4}), false},
      {"cleared", rows({}), true},
      {"a line gone from the middle", rows({6, 5, 3, 2}), true},
      {"another filter's lines", rows({4, 2}), true},
      {"more new lines than a page", rows({20, 19, 18}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogListModel model;
    model.setRows(rows({5, 4, 3, 2}));
    // Counted after the first fill, so a reset caused by that one is not charged to the case.
    const int resets = model.resets();
    model.setRows(c.next);
    EXPECT_EQ(model.resets() - resets, c.reset ? 1 : 0);
    // Whichever way the change was applied, the model must end with exactly the new rows. They are
    // read through index() and data(), as a view reads them.
    QList<qint64> shown;
    for (int i = 0; i < model.rowCount(); ++i) shown.append(model.index(i).data(LogListModel::IdRole).toLongLong());
    QList<qint64> expected;
    for (const ExecutionLog& row : c.next) expected.append(row.id);
    EXPECT_EQ(shown, expected);
  }
}

TEST(DashboardRouteTest, TheSidebarsFirstEntryOpensTheDashboard) {
  // This test does not use the screen fixture, so it applies the theme to the application itself.
  Theme::apply(*qApp);
  test::MainWindowFixture f(true);
  f.router().go(QStringLiteral("/execution"));
  // The branch may have no screen yet right after go(), so null is allowed until the dashboard is
  // there.
  ASSERT_TRUE(test::waitUntil([&] {
    QWidget* screen = f.shell()->branch(0)->currentScreen();
    return screen && screen->objectName() == QStringLiteral("ExecutionDashboardScreen");
  }));
  EXPECT_EQ(f.shell()->currentBranchIndex(), 0);
}

}  // namespace
}  // namespace vantrell
