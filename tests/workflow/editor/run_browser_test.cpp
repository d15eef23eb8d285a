// The editor's history of recorded runs without a widget: the rows, the
// outcome of each card, values to read, the shown snapshot, a snapshot the
// reader refuses, going back to editing, and "Run again with this input"
// refusing a run whose trigger node is gone.
#include "engine_test_support.h"
#include "qstring_print.h"
#include "recorded_run_support.h"

#include "storage/app_database.h"
#include "workflow/editor/run_browser.h"
#include "workflow/editor/workflow_commands.h"
#include "workflow/editor/workflow_notifier.h"
#include "workflow/graph/node_types.h"
#include "workflow/graph/workflow_json.h"
#include "workflow/runlog/log_service.h"
#include "workflow/runlog/run_log_observer.h"
#include "workflow/runlog/run_recorder.h"

#include "await_task.h"
#include "test_env.h"
#include "wait_until.h"

#include <QRegularExpression>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

using namespace vantrell;
using test::awaitTask;
using test::GraphBuilder;
using Json = nlohmann::ordered_json;

namespace {

// Gives each test its own store and a two-node graph, a text input wired to a regex extractor. The
// graph is only built here; a test gets its runs by calling record(), and every run carries the id
// "wf-history" that openFor() is asked for.
class RunBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The path is kept as a member because one test opens the database file itself, beside
    // AppDatabase.
    path = test::freshDir(QStringLiteral("browser")) + QStringLiteral("/store.sqlite");
    db = std::make_shared<AppDatabase>(path);
    log = std::make_shared<LogService>(db);
    GraphBuilder b(QStringLiteral("History"));
    // The extractor is added with its default settings and takes 42.50 out of this text. The title
    // "Order text" is what the rows and the refusal notice show for the node later.
    text = b.add(node_types::textInput, Json{{"text", "Order Value: 42.50 due"}}, QStringLiteral("Order text"));
    regex = b.add(node_types::regexExtractor);
    b.connect(text, "_out_text", regex, "_in_txt");
    graph = b.graph();
    graph.id = QStringLiteral("wf-history");
  }
  void TearDown() override { db->shutdown(); }

  // One run of the graph, in the store when this returns.
  QString record(std::optional<QHash<QString, QString>> payload = std::nullopt, QString triggerNodeId = {}) {
    const QString runId = test::recordRun(log, graph, std::move(payload), std::move(triggerNodeId));
    // Without waiting for the flush, a test could query the store before the run has reached it.
    awaitTask(db->flush());
    return runId;
  }

  QString path;
  std::shared_ptr<AppDatabase> db;
  std::shared_ptr<LogService> log;
  WorkflowGraph graph;
  QString text, regex;
};

TEST_F(RunBrowserTest, ListsRunsNewestFirstAndShowsOneWithEachCardsOutcomeAndValues) {
  const QString first = record();
  const QString second = record();
  RunBrowser browser(db);
  awaitTask(browser.openFor(graph.id));
  // A reference and not a copy: the checks below read the browser's current state through it after
  // each call, so it must not outlive the browser.
  const RunBrowserState& s = browser.state();
  EXPECT_TRUE(s.open);
  ASSERT_EQ(s.runs.size(), 2);
  EXPECT_EQ(s.runs[0].id, second);
  EXPECT_EQ(s.runs[1].id, first);
  const QString row = RunBrowser::rowText(s.runs[0], &graph);
  // The time and the duration differ on each run, so only their form is checked. "By hand" stands
  // where a triggered run has its trigger's name, because record() was called without a trigger
  // node.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d · By hand · ✓ · \\d+ ms$")).match(row).hasMatch())
      << row.toStdString();

  awaitTask(browser.choose(first));
  ASSERT_TRUE(s.showsSnapshot());
  EXPECT_EQ(s.chosenRunId, first);
  EXPECT_EQ(s.chosen->snapshot->nodes.size(), 2);
  EXPECT_EQ(RunBrowser::markOf(*s.chosen, text), RunBrowser::Mark::succeeded);
  // An id that the run knows nothing of counts as not run and is no error.
  EXPECT_EQ(RunBrowser::markOf(*s.chosen, QStringLiteral("never-ran")), RunBrowser::Mark::notRun);

  browser.selectNode(regex);
  EXPECT_EQ(s.selectedNodeId, regex);
  const QList<PortValueRow> ports = RunBrowser::portRows(*s.chosen, regex);
  // One value went in and one came out, with the input listed first. The count is asserted because
  // both rows are indexed below.
  ASSERT_EQ(ports.size(), 2);
  EXPECT_TRUE(ports[0].isInput);
  EXPECT_TRUE(ports[0].label.startsWith(QStringLiteral("in · "))) << ports[0].label.toStdString();
  EXPECT_EQ(RunBrowser::readableText(ports[0].value), QStringLiteral("Order Value: 42.50 due"));
  EXPECT_FALSE(ports[1].isInput);
  EXPECT_EQ(RunBrowser::readableText(ports[1].value), QStringLiteral("42.50"));
  // Selecting an id outside the snapshot is ignored, so the earlier selection stays.
  browser.selectNode(QStringLiteral("not-a-node"));
  EXPECT_EQ(s.selectedNodeId, regex);

  // Leaves the chosen run but not the panel: the choice is cleared while the list stays open.
  browser.backToEditing();
  EXPECT_FALSE(s.showsSnapshot());
  EXPECT_TRUE(s.chosenRunId.isEmpty());
  EXPECT_TRUE(s.open);
}

TEST_F(RunBrowserTest, RunsRecordedWhileThePanelIsOpenJoinTheList) {
  record();
  RunBrowser browser(db);
  awaitTask(browser.openFor(graph.id));
  ASSERT_EQ(browser.state().runs.size(), 1);
  const QString later = record();
  // The new row reaches the open browser on its own, some time after the run is stored, so the
  // test waits for it instead of opening the list again.
  ASSERT_TRUE(test::waitUntil([&] { return browser.state().runs.size() == 2; }));
  EXPECT_EQ(browser.state().runs[0].id, later);
}

TEST_F(RunBrowserTest, ASnapshotTheReaderRefusesIsListedWithItsErrorInsteadOfShown) {
  const QString runId = record();
  {
    // A second connection changes the row behind the store's back. The block closes the statement
    // and the connection before the browser reads.
    SQLite::Database file(path.toStdString(), SQLite::OPEN_READWRITE);
    // The text is valid JSON, so it parses; what the reader refuses is a number where the nodes
    // belong.
    SQLite::Statement update(file, "UPDATE recorded_runs SET snapshot_json = '{\"nodes\": 7}' WHERE id = ?");
    update.bind(1, runId.toStdString());
    // exec returns the number of changed rows. One proves that the update hit the recorded run, so
    // the refusal below is not checked against an untouched snapshot.
    ASSERT_EQ(update.exec(), 1);
  }
  RunBrowser browser(db);
  awaitTask(browser.openFor(graph.id));
  ASSERT_EQ(browser.state().runs.size(), 1);
  awaitTask(browser.choose(runId));
  EXPECT_FALSE(browser.state().showsSnapshot());
  EXPECT_TRUE(browser.state().runError.startsWith(QStringLiteral("This run's workflow cannot be shown: ")))
      << browser.state().runError.toStdString();
  ASSERT_NE(browser.state().chosenRun(), nullptr);  // still there to run again
}

// Stored values are JSON text, so a string carries its quotes and escapes in storage and loses
// them for reading. Folding is decided by whether the content is whole JSON with structure: a
// plain number does not fold, while a string holding an object does.
TEST(RunBrowserRules, ValuesReadAsTextJsonFoldsAndLongTextIsPaged) {
  struct Case {
    const char* name;
    QString stored;
    bool cut;
    QString readable;
    bool folds;
  };
  const Case cases[] = {
      {"string as its text", QStringLiteral("\"line one\\nline two\""), false, QStringLiteral("line one\nline two"), false},
      {"object pretty-printed", QStringLiteral("{\"a\":1,\"b\":[true]}"), false,
       QStringLiteral("{\n  \"a\": 1,\n  \"b\": [\n    true\n  ]\n}"), true},
      {"number as JSON", QStringLiteral("42"), false, QStringLiteral("42"), false},
      {"text holding JSON folds, read as it is", QStringLiteral("\"{\\\"a\\\": [1]}\""), false,
       QStringLiteral("{\"a\": [1]}"), true},
      {"text that only starts like JSON", QStringLiteral("\"[draft] notes\""), false, QStringLiteral("[draft] notes"), false},
      {"a cut value stays as stored", QStringLiteral("{\"a\":\"xx … [10 bytes cut]"), true,
       QStringLiteral("{\"a\":\"xx … [10 bytes cut]"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A cut case claims 10 bytes more in full than are stored, matching the mark in its text; for
    // the others both counts are equal.
    RecordedValue v{.port = QStringLiteral("p"), .text = c.stored, .fullBytes = c.stored.size() + (c.cut ? 10 : 0),
                    .storedBytes = c.stored.size()};
    EXPECT_EQ(RunBrowser::readableText(v), c.readable);
    EXPECT_EQ(RunBrowser::foldable(v).has_value(), c.folds);
  }

  // The text has n - 1 + 2 + n = 2n + 1 UTF-16 units, as the emoji takes two. A cut at exactly n
  // would split that pair, so page 0 ends one unit early and page 1 starts with the emoji. The
  // rest needs a third page.
  const int n = RunBrowser::kPageChars;
  // An emoji straddles the first page's end: neither page holds half of it.
  QString text = QString(n - 1, QLatin1Char('a')) + QStringLiteral("😀") + QString(n, QLatin1Char('b'));
  EXPECT_EQ(RunBrowser::pageCount(text), 3);
  EXPECT_EQ(RunBrowser::page(text, 0), QString(n - 1, QLatin1Char('a')));
  EXPECT_TRUE(RunBrowser::page(text, 1).startsWith(QStringLiteral("😀b")));
  QString joined;
  for (int i = 0; i < RunBrowser::pageCount(text); ++i) joined += RunBrowser::page(text, i);
  // Moving a page's end must neither drop nor repeat a unit, so the pages joined give the text
  // back.
  EXPECT_EQ(joined, text);
  // Empty text still has one page, so page 0 exists for any value.
  EXPECT_EQ(RunBrowser::pageCount(QString()), 1);
}

TEST_F(RunBrowserTest, RunAgainRefusesNamingTheTriggerNodeTheWorkflowNoLongerHas) {
  // The payload key is the node's id followed by the port's suffix. Passing the node id as the
  // trigger as well marks the run as started by that node.
  const QString runId = record(QHash<QString, QString>{{text + "_out_text", QStringLiteral("from the trigger")}}, text);
  const std::optional<RecordedRunDetail> detail = awaitTask(db->getRun(runId));
  ASSERT_TRUE(detail);

  auto editor = std::make_shared<WorkflowNotifier>();
  WorkflowGraph current = graph;
  current.nodes.remove(text);
  editor->loadWorkflow(current);
  WorkflowCommands commands(editor, db, log, nullptr);
  // The engine is still loading here too, yet the notice is about the missing node, so that check
  // comes before the engine's.
  const QString notice = awaitTask(commands.runAgain(EngineReadiness::loading(), detail->run)).text;
  EXPECT_TRUE(notice.contains(QStringLiteral("\"Order text\""))) << notice.toStdString();
  EXPECT_TRUE(notice.contains(QStringLiteral("no longer has the trigger node"))) << notice.toStdString();

  // With the node there, the same press goes on to the engine's check.
  editor->loadWorkflow(graph);
  EXPECT_EQ(awaitTask(commands.runAgain(EngineReadiness::loading(), detail->run)).text,
            WorkflowCommands::kEngineNotReadyNotice);
  const auto rows = RunBrowser::rowText(detail->run, &graph);
  EXPECT_TRUE(rows.contains(QStringLiteral(" · Order text · "))) << rows.toStdString();
}

}  // namespace
