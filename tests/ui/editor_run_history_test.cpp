// The editor's recorded runs offscreen: the "Runs" button opens the panel,
// a chosen run's snapshot replaces the canvas read only with each card's
// outcome, a card shows its values (JSON folding, long text paged), "Back to
// editing" returns to the editor's graph with its unsaved edit, "Run again
// with this input" adds the replayed run to the list; a refused snapshot
// shows its error.
#include "await_task.h"
#include "recorded_run_support.h"
#include "screen_rig.h"
#include "scripted_engine.h"
#include "test_env.h"
#include "wait_until.h"

#include "core/detach.h"
#include "core/service_container.h"
#include "platform/preferences_store.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"
#include "storage/app_database.h"
#include "storage/storage_providers.h"
#include "ui/editor/canvas_scene.h"
#include "ui/editor/canvas_view.h"
#include "ui/editor/node_card_item.h"
#include "ui/editor/run_history_panel.h"
#include "ui/editor/run_list_model.h"
#include "ui/editor/run_snapshot_view.h"
#include "ui/editor/workflow_canvas.h"
#include "ui/editor/workflow_header.h"
#include "ui/theme/theme.h"
#include "workflow/editor/run_browser.h"
#include "workflow/editor/workflow_notifier.h"
#include "workflow/editor/workflow_providers.h"
#include "workflow/engine/execution_engine.h"
#include "workflow/graph/node_factory.h"
#include "workflow/graph/node_types.h"
#include "workflow/graph/workflow_json.h"
#include "workflow/runlog/log_service.h"
#include "workflow/runlog/run_log_observer.h"
#include "workflow/runlog/run_recorder.h"
#include "workflow/runlog/runlog_providers.h"

#include <QApplication>
#include <QLabel>
#include <QMap>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QComboBox>
#include <QTest>
#include <QTreeWidget>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

namespace vantrell {
namespace {

using test::awaitTask;
using Json = nlohmann::ordered_json;

// Each test builds its own Rig with a fresh directory and store, so the run counts the tests
// expect (0, 1 or 2 rows) hold whatever ran before. The members are public because tests drive the
// editor, browser and store directly and then look at the canvas.
class Rig {
 public:
  // The order matters. Preferences and store go into the container before the settings are read
  // from it, and the scripted engine before the workflow and browser providers are, so that
  // nothing read here is built ahead of what the test presets.
  Rig() {
    // The cast is dereferenced unchecked, so a QApplication must already exist when a Rig is
    // built; a plain QCoreApplication would give a null pointer here.
    Theme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    const QString dir = test::freshDir("runs");
    path = dir + "/store.sqlite";
    test::presetPreferences(container, test::freshPreferences(false, dir));
    db = test::presetStore(container, path);
    // A chosen model, loaded, as "Run again with this input" needs one; none
    // of these workflows asks it anything.
    container.read(settingsProvider)->setModelPath(QStringLiteral("/models/scripted.gguf"));
    test::presetEngine(container, std::make_shared<test::ScriptedEngine>());
    editor = container.read(workflowProvider);
    browser = container.read(runBrowserProvider);

    // The default workflow is a chain of three: text feeds regex, regex feeds mail. The first two
    // succeed and the last fails, so a single run shows both outcomes on its cards.
    graph.id = QStringLiteral("wf-runs");
    graph.name = QStringLiteral("Runs test");
    WorkflowNode textNode = NodeFactory::createNode({60, 60}, node_types::textInput);
    textNode.data["text"] = "Order Value: 42.50 due";
    WorkflowNode regexNode = NodeFactory::createNode({420, 60}, node_types::regexExtractor);
    WorkflowNode mailNode = NodeFactory::createNode({780, 60}, node_types::sendEmail);
    // Port 1 on the loopback address makes the mail step fail without leaving the machine. The
    // first test counts on this for its ✗ row and the failed mark on the mail card.
    mailNode.data["host"] = "127.0.0.1";
    mailNode.data["port"] = "1";
    mailNode.data["to"] = "you@example.org";
    // The factory picks the ids, so they are kept for finding cards and values later. Port ids are
    // built from them too: the text node's output is its id followed by "_out_text", and an edge
    // must spell both ends this way.
    text = textNode.id;
    regex = regexNode.id;
    mail = mailNode.id;
    graph.nodes.insert(text, textNode);
    graph.nodes.insert(regex, regexNode);
    graph.nodes.insert(mail, mailNode);
    Edge a{.id = "e1", .sourceNodeId = text, .sourcePortId = text + "_out_text", .targetNodeId = regex,
           .targetPortId = regex + "_in_txt"};
    Edge b{.id = "e2", .sourceNodeId = regex, .sourcePortId = regex + "_out_val", .targetNodeId = mail,
           .targetPortId = mail + "_in_body"};
    graph.edges.insert(a.id, a);
    graph.edges.insert(b.id, b);
    // Stored as well as loaded below, under the same id, so the workflow can be found again after
    // the editor has moved on to another one.
    awaitTask(db->saveWorkflow({graph.id, graph.name, toJsonText(graph), false, QDateTime::currentDateTime()}));

    canvas = std::make_unique<WorkflowCanvas>(container);
    canvas->resize(1400, 820);
    canvas->show();
    // Clicks, focus and isVisible() checks need a window that is really shown. This is EXPECT
    // because gtest's fatal assertions cannot be used in a constructor; after a failure here the
    // constructor carries on.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(canvas.get(), test::kHangGuardMs));
    editor->loadWorkflow(graph);
  }
  // Teardown order matters: background tasks finish first, then the canvas goes while the
  // container it was built from is still alive, and the container is disposed last. The shared
  // pointers to editor, browser and store are released after that, as members.
  ~Rig() {
    awaitTask(waitForDetachedTasks());
    canvas.reset();
    container.dispose();
  }

  // Makes `other` the stored and loaded workflow.
  void use(const WorkflowGraph& other) {
    // The ids in text, regex and mail are not updated here, so after this call they name nodes of
    // the former graph. Tests that switch workflows keep the ids of their own nodes.
    graph = other;
    awaitTask(db->saveWorkflow({graph.id, graph.name, toJsonText(graph), false, QDateTime::currentDateTime()}));
    editor->loadWorkflow(graph);
  }

  // A run of the workflow, triggered with `payload` from `trigger` when given.
  QString record(std::optional<QHash<QString, QString>> payload = std::nullopt, const QString& trigger = {}) {
    // The run is made from the member graph, not from the editor's state, so an unsaved edit does
    // not get into its snapshot. Without a payload the run has no trigger input.
    const QString runId = test::recordRun(container.read(logServiceProvider), graph, std::move(payload), trigger);
    // Waits until the store has written the run, so a caller may read or change its row straight
    // after this returns.
    awaitTask(db->flush());
    return runId;
  }

  template <typename T>
  T* find(const char* name) const {
    // Searches by object name through all descendants of the canvas. A missing widget fails the
    // test with its name but still returns null, and callers use the result unchecked, so a
    // renamed widget must be renamed in the tests too.
    T* found = canvas->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  // A picture of the canvas, after what still moves has settled.
  void shot(const char* name, int settleMs = 0) { EXPECT_TRUE(test::saveShot(*canvas, QString::fromLatin1(name), settleMs)); }
  void clickCard(const QString& nodeId) {
    // Works on the snapshot's view, not the editor's, so a run must be on show first.
    RunSnapshotView* view = canvas->snapshotView();
    NodeCardItem* card = view->card(nodeId);
    ASSERT_NE(card, nullptr);
    // The point (140, 12) is in the card's own coordinates, near its top edge. It goes through the
    // scene to viewport coordinates, which keeps the click on the card however the view is
    // scrolled or zoomed. The viewport, not the view, receives the mouse.
    const QPoint at = view->mapFromScene(card->mapToScene(QPointF(140, 12)));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
  }

  // Kept so that a test can open the same database file with a connection of its own.
  QString path;
  ServiceContainer container;
  std::shared_ptr<AppDatabase> db;
  std::shared_ptr<WorkflowNotifier> editor;
  std::shared_ptr<RunBrowser> browser;
  // The workflow last saved and loaded by the constructor or use(). It does not follow edits made
  // in the editor or other workflows loaded there directly.
  WorkflowGraph graph;
  QString text, regex, mail;
  std::unique_ptr<WorkflowCanvas> canvas;
};

TEST(EditorRunHistory, ShowsARunReadOnlyAndGoesBackToTheUnsavedEdit) {
  Rig rig;
  const QString older = rig.record();
  // Two runs of the same graph, so that the order of the list can be checked: the newest is
  // expected in row 0, the older one in row 1.
  const QString newer = rig.record();
  // An unsaved edit before looking at the history.
  rig.editor->updateNodeData(rig.text, QStringLiteral("text"), Json("edited, not saved"));
  // A copy taken after the edit. It is compared with the live state twice below: after the
  // attempts to edit the snapshot, and after going back to editing.
  const WorkflowState edited = rig.editor->state();

  QPushButton* runs = rig.canvas->header()->runsButton();
  EXPECT_EQ(runs->text(), QStringLiteral("Runs"));
  EXPECT_EQ(runs->toolTip(), QStringLiteral("Recorded runs"));
  EXPECT_NE(runs->focusPolicy() & Qt::TabFocus, 0);
  QTest::mouseClick(runs, Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return rig.canvas->runsPanel()->isVisible() && rig.browser->state().runs.size() == 2; }));
  QListView* list = rig.find<QListView>("runList");
  // The browser's state and the list's model are separate, so the rows are waited for on their own
  // before one is read or clicked.
  ASSERT_TRUE(test::waitUntil([&] { return list->model()->rowCount() == 2; }));
  EXPECT_EQ(list->model()->index(0, 0).data(RunListModel::RunIdRole).toString(), newer);
  // One failed node marks the whole run with ✗, though two of its three nodes succeeded. "By hand"
  // follows from record() being given no trigger.
  EXPECT_TRUE(list->model()->index(0, 0).data().toString().contains(QStringLiteral(" · By hand · ✗ · ")));
  rig.shot("editor-runs-panel.png");

  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
  ASSERT_TRUE(test::waitUntil([&] { return rig.canvas->isSnapshotShown(); }));
  EXPECT_EQ(rig.browser->state().chosenRunId, older);
  RunSnapshotView* view = rig.canvas->snapshotView();
  using Mark = NodeCardItem::Look::RunMark;
  EXPECT_EQ(view->card(rig.text)->look().runMark, Mark::succeeded);
  EXPECT_EQ(view->card(rig.regex)->look().runMark, Mark::succeeded);
  EXPECT_EQ(view->card(rig.mail)->look().runMark, Mark::failed);
  EXPECT_TRUE(view->card(rig.mail)->look().failed);
  // The snapshot is the run's, not the edit's.
  EXPECT_EQ(view->card(rig.text)->node().data.value("text", ""), "Order Value: 42.50 due");

  rig.clickCard(rig.regex);
  ASSERT_TRUE(test::waitUntil([&] { return rig.browser->state().selectedNodeId == rig.regex; }));
  QPlainTextEdit* value = rig.find<QPlainTextEdit>("runValueText");
  ASSERT_TRUE(test::waitUntil([&] { return value->isVisible(); }));
  // This is the text that arrived from the text node over edge e1, so a click on the regex card
  // shows a recorded value and not the node's settings.
  EXPECT_EQ(value->toPlainText(), QStringLiteral("Order Value: 42.50 due"));
  rig.shot("editor-run-snapshot.png", 50);

  // A double click on the run shown reads nothing again: the card stays chosen.
  int opened = 0;
  // Counts change signals sent while a run is loading. One opening is therefore expected to signal
  // exactly once in that state, and a second such signal would count as a second opening.
  const QMetaObject::Connection counting = QObject::connect(rig.browser.get(), &NotifierBase::changed, [&] {
    if (rig.browser->state().loadingRun) ++opened;
  });
  // The events of a real double click: a click, then the second press.
  auto doubleClick = [&](int row) {
    const QPoint at = list->visualRect(list->model()->index(row, 0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
  };
  doubleClick(1);
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(rig.browser->state().selectedNodeId, rig.regex);
  // One on another run opens it once.
  doubleClick(0);
  // The chosen id and the loaded run are both waited for, since the id by itself does not show
  // that the run's details have arrived.
  ASSERT_TRUE(test::waitUntil([&] { return rig.browser->state().chosenRunId == newer && rig.browser->state().chosen; }));
  EXPECT_EQ(opened, 1);
  // Stopped here because the next click opens the older run again, and because the counter is a
  // local that is destroyed before the rig and its browser.
  QObject::disconnect(counting);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
  ASSERT_TRUE(test::waitUntil([&] {
    return rig.browser->state().chosenRunId == older && rig.browser->state().chosen && rig.canvas->isSnapshotShown();
  }));

  // Nothing on the snapshot edits: a drag on a card leaves the editor alone.
  NodeCardItem* card = view->card(rig.text);
  const QPoint from = view->mapFromScene(card->mapToScene(QPointF(140, 12)));
  QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
  // A move of 80 right and 60 down is far beyond Qt's default drag distance of 10 pixels, so a
  // movable card would have moved. The Delete key afterwards tries the other way of changing the
  // graph.
  QTest::mouseMove(view->viewport(), from + QPoint(80, 60));
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, from + QPoint(80, 60));
  QTest::keyClick(view, Qt::Key_Delete);
  EXPECT_EQ(rig.editor->state(), edited);

  QTest::mouseClick(rig.find<QPushButton>("backToEditingButton"), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return rig.canvas->isSurfaceShown(); }));
  EXPECT_EQ(rig.editor->state(), edited);
  // Equal state alone would not show what is drawn, so the card on the editor's own scene is
  // checked for the unsaved text as well.
  EXPECT_EQ(rig.canvas->view()->canvasScene()->card(rig.text)->node().data.value("text", ""), "edited, not saved");
}

// Assistive technology toggles the checkable button without clicking it.
TEST(EditorRunHistory, ToggledWithoutAClickTheRunsButtonOpensAndClosesThePanel) {
  Rig rig;
  rig.record();
  QPushButton* runs = rig.canvas->header()->runsButton();
  // In Qt, toggle() emits toggled but not clicked, so this passes only if the panel follows the
  // button's checked state.
  runs->toggle();
  ASSERT_TRUE(test::waitUntil([&] { return rig.canvas->runsPanel()->isVisible() && rig.browser->state().runs.size() == 1; }));
  EXPECT_TRUE(runs->isChecked());
  runs->toggle();
  EXPECT_TRUE(test::waitUntil([&] { return !rig.canvas->runsPanel()->isVisible(); }));
  EXPECT_FALSE(rig.browser->state().open);
}

TEST(EditorRunHistory, ARefusedSnapshotIsListedWithItsError) {
  Rig rig;
  const QString runId = rig.record();
  {
    // A second connection damages the row behind the application's back, which works because
    // record() has flushed the run. The inner scope closes the connection before the interface
    // reads the run.
    SQLite::Database file(rig.path.toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Statement update(file, "UPDATE recorded_runs SET snapshot_json = 'not json' WHERE id = ?");
    update.bind(1, runId.toStdString());
    // Exactly one changed row proves that the id matched. With 0 the snapshot would still be
    // intact and the test would check nothing.
    ASSERT_EQ(update.exec(), 1);
  }
  QTest::mouseClick(rig.canvas->header()->runsButton(), Qt::LeftButton);
  QListView* list = rig.find<QListView>("runList");
  ASSERT_TRUE(test::waitUntil([&] { return list->model()->rowCount() == 1; }));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
  QLabel* error = rig.find<QLabel>("runSnapshotError");
  ASSERT_TRUE(test::waitUntil([&] { return error->isVisible(); }));
  // Just the fixed opening is compared; the reason after it is left open and is printed if the
  // check fails.
  EXPECT_TRUE(error->text().startsWith(QStringLiteral("This run's workflow cannot be shown: "))) << error->text().toStdString();
  EXPECT_TRUE(rig.canvas->isSurfaceShown());
  // Read whole: the wrapped error sits above the buttons, not under them.
  QPushButton* back = rig.find<QPushButton>("backToEditingButton");
  // The label's bottom is compared directly with the top of the widget holding the button, which
  // is meaningful as long as both lie in the same parent. heightForWidth() gives the height the
  // wrapped text needs at the present width. All this is polled because layout may settle after
  // the label appears.
  EXPECT_TRUE(test::waitUntil([&] {
    return back->isVisible() && error->geometry().bottom() < back->parentWidget()->geometry().top() &&
           error->height() >= error->heightForWidth(error->width());
  }));
  rig.shot("editor-run-refused.png");
}

TEST(EditorRunHistory, ARunAskedForFromTheDashboardOpensItsWorkflowAndShowsIt) {
  Rig rig;
  const QString runId = rig.record();
  // An empty workflow that is loaded but not stored. It takes the editor away from the run's
  // workflow, so the request below has to bring that one back.
  WorkflowGraph other;
  other.id = QStringLiteral("wf-other");
  other.name = QStringLiteral("Other");
  rig.editor->loadWorkflow(other);
  ASSERT_FALSE(rig.canvas->runsPanel()->isVisible());

  // This one call, made with the panel closed, must load the workflow, open the panel, check the
  // button and show the run.
  rig.browser->want(rig.graph.id, runId);
  ASSERT_TRUE(test::waitUntil([&] { return rig.canvas->isSnapshotShown(); }));
  EXPECT_EQ(rig.editor->state().graph.id, rig.graph.id);
  EXPECT_EQ(rig.browser->state().chosenRunId, runId);
  EXPECT_TRUE(rig.canvas->runsPanel()->isVisible());
  EXPECT_TRUE(rig.canvas->header()->runsButton()->isChecked());
  // The request is cleared once it has been met, so it cannot be served a second time.
  EXPECT_TRUE(rig.browser->state().wantedRunId.isEmpty());
}

// Each port's recorded value, by node and port.
QMap<QString, QString> valuesOf(const RecordedRunDetail& detail) {
  // A key reads like "<node id> out <port>", so an input and an output cannot collide. Run ids and
  // times are left out and the map is sorted by key, so two runs with the same values compare
  // equal whatever order they were recorded in.
  QMap<QString, QString> out;
  for (const RecordedNode& node : detail.nodes) {
    for (const RecordedValue& v : node.inputs) out.insert(node.nodeId + " in " + v.port, v.text);
    for (const RecordedValue& v : node.outputs) out.insert(node.nodeId + " out " + v.port, v.text);
  }
  return out;
}

TEST(EditorRunHistory, RunAgainReplaysTheRecordedTriggerInputIntoTheList) {
  Rig rig;
  // The watcher's own path differs from the recorded one: only a replay with
  // the recorded input gives the same outputs.
  WorkflowGraph flow;
  flow.id = QStringLiteral("wf-replay");
  flow.name = QStringLiteral("Replay test");
  WorkflowNode watcherNode = NodeFactory::createNode({60, 60}, node_types::folderWatcher);
  watcherNode.data["path"] = "/somewhere/else";
  WorkflowNode regexNode = NodeFactory::createNode({420, 60}, node_types::regexExtractor);
  // The pattern finds "in.txt" in the recorded path /home/me/in.txt and nothing in the watcher's
  // own /somewhere/else, so the output tells which of the two paths was used.
  regexNode.data["pattern"] = "[a-z]+\\.txt";
  const QString watcher = watcherNode.id, regex = regexNode.id;
  flow.nodes.insert(watcher, watcherNode);
  flow.nodes.insert(regex, regexNode);
  Edge e{.id = "e1", .sourceNodeId = watcher, .sourcePortId = watcher + "_out_path", .targetNodeId = regex,
         .targetPortId = regex + "_in_txt"};
  flow.edges.insert(e.id, e);
  rig.use(flow);
  // The payload is keyed by the trigger node's id, and the same id is passed as the trigger.
  const QString recorded = rig.record(QHash<QString, QString>{{watcher, "/home/me/in.txt"}}, watcher);

  QTest::mouseClick(rig.canvas->header()->runsButton(), Qt::LeftButton);
  QListView* list = rig.find<QListView>("runList");
  ASSERT_TRUE(test::waitUntil([&] { return list->model()->rowCount() == 1; }));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
  ASSERT_TRUE(test::waitUntil([&] { return rig.canvas->isSnapshotShown(); }));
  QPushButton* again = rig.find<QPushButton>("runAgainButton");
  // The button must be enabled as well as visible, because a click on a disabled button does
  // nothing.
  ASSERT_TRUE(test::waitUntil([&] { return again->isVisible() && again->isEnabled(); }));
  QTest::mouseClick(again, Qt::LeftButton);

  ASSERT_TRUE(test::waitUntil([&] { return list->model()->rowCount() == 2; }));
  const QString replayed = list->model()->index(0, 0).data(RunListModel::RunIdRole).toString();
  // The newest run comes first, so row 0 must now be a run of its own and not the recorded one.
  ASSERT_NE(replayed, recorded);
  const QString row = list->model()->index(0, 0).data().toString();
  EXPECT_TRUE(row.contains(QStringLiteral(" · Folder Watcher · ✓ · "))) << row.toStdString();
  rig.shot("editor-run-replayed.png", 50);

  // The row can be listed before all of the run is written, so the store is flushed before both
  // runs are read back.
  awaitTask(rig.db->flush());
  const std::optional<RecordedRunDetail> before = awaitTask(rig.db->getRun(recorded));
  const std::optional<RecordedRunDetail> after = awaitTask(rig.db->getRun(replayed));
  ASSERT_TRUE(before && after);
  EXPECT_EQ(after->run.replayOf, recorded);
  EXPECT_EQ(after->run.outcome(), QStringLiteral("success")) << after->run.error.toStdString();
  // Compares inputs as well as outputs, so a replay that reached the same result from another path
  // would still fail.
  EXPECT_EQ(valuesOf(*after), valuesOf(*before));
  // Names the expected result outright, since two runs without any values would also compare
  // equal. The output is recorded with its quotes, as a JSON string, and a missing key would give
  // an empty string.
  EXPECT_EQ(valuesOf(*after).value(regex + " out " + regex + "_out_val"), QStringLiteral("\"in.txt\""));

  const QString said = QStringLiteral("🔁 Replay of run ") + recorded + QStringLiteral(" with its recorded trigger input");
  bool logged = false;
  for (const ExecutionLog& line : awaitTask(rig.db->getAllLogs()))
    logged = logged || (line.runId == replayed && line.message == said);
  EXPECT_TRUE(logged);
}


// What a person reads of a card: a text port holding JSON as a tree that
// folds, a long text a page at a time; and every control of the panel has a
// name and is reached with Tab, in the order it is shown.
TEST(EditorRunHistory, ACardsValuesFoldAndPageAndThePanelIsWalkedWithTab) {
  Rig rig;
  WorkflowGraph flow;
  flow.id = QStringLiteral("wf-values");
  flow.name = QStringLiteral("Values test");
  WorkflowNode jsonNode = NodeFactory::createNode({60, 60}, node_types::textInput);
  jsonNode.data["text"] =
      R"({"order": {"id": 7, "customer": "Anna Müller", "lines": [{"sku": "A-1", "qty": 2}, {"sku": "B-9", "qty": 1}]},)"
      R"( "paid": true})";
  WorkflowNode longNode = NodeFactory::createNode({60, 360}, node_types::textInput);
  QString report;
  // A line has 53 characters while its number fits the five padded digits. The loop stops at the
  // first length of at least two pages plus 100, so the text ends 100 to 152 characters into a
  // third page.
  for (int i = 0; report.size() < 2 * RunBrowser::kPageChars + 100; ++i)
    report += QStringLiteral("Line %1 of the nightly report: all checks passed.\n").arg(i, 5, 10, QLatin1Char('0'));
  longNode.data["text"] = report.toStdString();
  const QString json = jsonNode.id, longText = longNode.id;
  flow.nodes.insert(json, jsonNode);
  flow.nodes.insert(longText, longNode);
  rig.use(flow);

  QTest::mouseClick(rig.canvas->header()->runsButton(), Qt::LeftButton);
  QLabel* status = rig.find<QLabel>("runListStatus");
  ASSERT_TRUE(test::waitUntil([&] { return status->text() == QStringLiteral("No recorded runs yet."); }));
  rig.shot("editor-runs-empty.png");

  // Recorded while the panel is already open, so the new row has to appear without a click or a
  // reopening.
  rig.record();
  QListView* list = rig.find<QListView>("runList");
  ASSERT_TRUE(test::waitUntil([&] { return list->model()->rowCount() == 1; }));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
  ASSERT_TRUE(test::waitUntil([&] { return rig.canvas->isSnapshotShown(); }));

  rig.clickCard(json);
  QTreeWidget* tree = rig.find<QTreeWidget>("runValueTree");
  ASSERT_TRUE(test::waitUntil([&] { return tree->isVisible(); }));
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  QTreeWidgetItem* root = tree->topLevelItem(0);
  // Column 0 holds the key and column 1 the value; an object shows its number of members, here 2
  // for "order" and "paid".
  EXPECT_EQ(root->text(1), QStringLiteral("{2}"));
  ASSERT_EQ(root->childCount(), 2);
  EXPECT_EQ(root->child(0)->text(0), QStringLiteral("order"));
  EXPECT_EQ(root->child(1)->text(1), QStringLiteral("true"));
  // Opened two levels deep; deeper ones folded.
  EXPECT_TRUE(root->child(0)->isExpanded());
  // Child 2 of "order" is "lines", after "id" and "customer". It is the first level that starts
  // folded.
  EXPECT_FALSE(root->child(0)->child(2)->isExpanded());
  tree->setFocus();
  tree->setCurrentItem(root->child(0));
  // Left folds the current item of a Qt tree if it is open, hence the focus and the current item
  // set just before.
  QTest::keyClick(tree, Qt::Key_Left);
  EXPECT_FALSE(root->child(0)->isExpanded());
  rig.shot("editor-run-json-folded.png", 50);
  tree->setCurrentItem(root);
  QTest::keyClick(tree, Qt::Key_Asterisk);  // unfolds all below
  EXPECT_TRUE(root->child(0)->child(2)->child(1)->isExpanded());
  // The keys keep the order of the document: sorted, "customer" would come first and child 1 would
  // be "id". The name also checks that a letter outside ASCII survives storing and showing.
  EXPECT_EQ(root->child(0)->child(1)->text(1), QString::fromUtf8("Anna Müller"));
  // The deepest key is read whole.
  QTreeWidgetItem* deepest = root->child(0)->child(2)->child(1)->child(0);
  EXPECT_EQ(deepest->text(0), QStringLiteral("sku"));
  // The width needed is the item's indentation plus the width of its text. It is polled because
  // the column may be widened after the item unfolds.
  EXPECT_TRUE(test::waitUntil([&] {
    return tree->columnWidth(0) >=
           tree->visualItemRect(deepest).left() + tree->fontMetrics().horizontalAdvance(QStringLiteral("sku"));
  }));
  EXPECT_FALSE(tree->visualItemRect(deepest).isEmpty()) << "drawn unfolded";
  rig.shot("editor-run-json-unfolded.png", 50);

  rig.clickCard(longText);
  QPlainTextEdit* value = rig.find<QPlainTextEdit>("runValueText");
  QLabel* page = rig.find<QLabel>("runValuePageLabel");
  ASSERT_TRUE(test::waitUntil([&] { return value->isVisible() && page->isVisible(); }));
  EXPECT_EQ(page->text(), QStringLiteral("Page 1 of 3"));
  EXPECT_TRUE(value->toPlainText().startsWith(QStringLiteral("Line 00000 of the nightly report")));
  QPushButton* previous = rig.find<QPushButton>("runValuePreviousPage");
  QPushButton* next = rig.find<QPushButton>("runValueNextPage");
  EXPECT_FALSE(previous->isEnabled());
  QTest::mouseClick(next, Qt::LeftButton);
  EXPECT_EQ(page->text(), QStringLiteral("Page 2 of 3"));
  // Pages are cut by character count, not at line ends: page 2 holds characters kPageChars up to,
  // but not including, twice that.
  EXPECT_EQ(value->toPlainText(), report.mid(RunBrowser::kPageChars, RunBrowser::kPageChars));
  EXPECT_TRUE(previous->isEnabled());
  rig.shot("editor-run-long-value.png", 50);

  // From the list, Tab goes through the panel's controls as they stand.
  const QStringList shown{"runList",          "backToEditingButton", "runAgainButton", "runPortChooser",
                          "runValueText",     "runValuePreviousPage", "runValueNextPage", "runValueCopy"};
  // The list gives the expected Tab order. It is walked on page 2 of 3, where both page buttons
  // are enabled; on the first or last page Tab would skip a disabled one.
  for (const QString& name : shown) {
    QWidget* w = rig.canvas->runsPanel()->findChild<QWidget*>(name);
    ASSERT_NE(w, nullptr) << name.toStdString();
    EXPECT_TRUE(w->isVisible()) << name.toStdString();
    EXPECT_FALSE(w->accessibleName().isEmpty()) << name.toStdString();
  }
  list->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(test::waitUntil([&] { return list->hasFocus(); }));
  QStringList reached{QApplication::focusWidget()->objectName()};
  // Eight names need seven presses, as the list is already in reached. Each key goes to whichever
  // widget has the focus by then, so the value text must pass Tab on instead of keeping it.
  for (qsizetype i = 1; i < shown.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    reached << QApplication::focusWidget()->objectName();
  }
  EXPECT_EQ(reached, shown);
}

}  // namespace
}  // namespace vantrell
