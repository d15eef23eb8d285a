/*
 * Runs the editor's commands against a real store in a fresh folder and checks the notice each
 * gives, the editor's state and what is written. The commands hold no workflow of their own: they
 * act on the one loaded in the shared WorkflowNotifier and save through AppDatabase, so a test
 * sets up the editor first and then awaits a command. The order of steps inside a command matters
 * as well. The last test shuts the store down and tells from the editor's state which changes come
 * before the write and which would come after it.
 */
#include "await_task.h"
#include "qstring_print.h"
#include "test_env.h"
#include "wait_until.h"

#include "storage/app_database.h"
#include "storage/live_query.h"
#include "workflow/editor/workflow_commands.h"
#include "workflow/editor/workflow_notifier.h"
#include "workflow/graph/node_factory.h"
#include "workflow/graph/node_types.h"
#include "workflow/graph/workflow_json.h"
#include "workflow/runlog/log_service.h"

#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

namespace vantrell {

// GoogleTest finds this by argument-dependent lookup, so it has to be in the namespace of
// WorkflowNotice. It makes a failed comparison print kind and text instead of raw bytes.
void PrintTo(const WorkflowNotice& notice, std::ostream* out) {
  *out << "{kind " << int(notice.kind) << ", \"" << notice.text.toStdString() << "\"}";
}

}  // namespace vantrell

using namespace vantrell;
using namespace vantrell::test;

namespace {

using Kind = WorkflowNotice::Kind;

// Holds the store, log and editor that every WorkflowCommands of a test shares. Commands objects
// can therefore be made and dropped freely, since the state a test checks lives in these members.
class WorkflowCommandsTest : public testing::Test {
 protected:
  void SetUp() override {
    dir = freshDir(QStringLiteral("commands"));
    store = std::make_shared<AppDatabase>(dir + QStringLiteral("/vantrell_studio.sqlite"));
    log = std::make_shared<LogService>(store);
    editor = std::make_shared<WorkflowNotifier>();
  }

  WorkflowCommands commands() { return WorkflowCommands(editor, store, log, nullptr); }

  std::optional<SavedWorkflow> row(const QString& id) { return awaitTask(store->getWorkflowById(id)); }

  QString dir;
  std::shared_ptr<AppDatabase> store;
  std::shared_ptr<LogService> log;
  std::shared_ptr<WorkflowNotifier> editor;
};

}  // namespace

// The screen picks a notice's look from its kind alone, so each outcome must
// carry its own kind beside its text.
TEST_F(WorkflowCommandsTest, EachOutcomeGivesItsNoticeWithItsKind) {
  // A default notice, written {}, stands for an outcome with nothing to tell, such as a cancelled
  // dialog.
  const struct {
    const char* what;
    std::function<QCoro::Task<WorkflowNotice>(WorkflowCommands&, const QString& dir)> command;
    WorkflowNotice notice;
  } cases[] = {
      {"save", [](WorkflowCommands& c, const QString&) { return c.save(); },
       {Kind::saved, QStringLiteral("Successfully saved Workflow to Database!")}},
      {"export", [](WorkflowCommands& c, const QString& d) { return c.exportToFile(d + QStringLiteral("/out.json")); },
       {Kind::exported, QStringLiteral("Workflow erfolgreich exportiert!")}},
      {"export with no path (a cancelled dialog)", [](WorkflowCommands& c, const QString&) { return c.exportToFile({}); },
       {}},
      {"import",
       [](WorkflowCommands& c, const QString&) {
         // Exports a graph and imports the resulting text, so the case also shows that the import
         // accepts what the export writes.
         WorkflowGraph graph = WorkflowState::emptyGraph(QStringLiteral("From a file"));
         graph.id = QStringLiteral("file-id");
         return c.importFromText(WorkflowCommands::exportText(graph));
       },
       {Kind::imported, QStringLiteral("Workflow importiert!")}},
      {"import of no workflow", [](WorkflowCommands& c, const QString&) { return c.importFromText(QStringLiteral("[1]")); },
       {Kind::importFailed, QStringLiteral("Fehler beim Import: Ungültiges Format")}},
      {"reload", [](WorkflowCommands& c, const QString&) { return c.reload(); },
       {Kind::reloaded, QStringLiteral("Workflow zurückgesetzt")}},
      {"run with no model", [](WorkflowCommands& c, const QString&) { return c.runNow(EngineReadiness::noModel()); },
       {Kind::runRefused, QStringLiteral("Please select a model in the settings.")}},
      {"run while the model loads",
       [](WorkflowCommands& c, const QString&) { return c.runNow(EngineReadiness::loading()); },
       {Kind::runRefused, QStringLiteral("KI-Modell lädt noch... Bitte einen Moment warten.")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // GoogleTest calls SetUp once per test, not per case. Calling it again replaces store, log and
    // editor, so no case sees what an earlier one saved or imported. It must come before
    // commands(), which hands over the current pointers.
    SetUp();
    // The local variable hides the method of the same name, so the call needs this->.
    WorkflowCommands commands = this->commands();
    awaitTask(commands.create());
    // Gives the created workflow one node, so the commands work on a graph that is not empty.
    editor->addNode(NodeFactory::createNode({0, 0}, node_types::textInput));
    EXPECT_EQ(awaitTask(c.command(commands, dir)), c.notice);
  }
}

TEST_F(WorkflowCommandsTest, WithNoWorkflowLoadedTheCommandsGiveNoNoticeAndWriteNothing) {
  // Counts every change the editor announces, so a command that touched the state and then put it
  // back would still be noticed.
  QSignalSpy changes(editor.get(), &NotifierBase::changed);
  EXPECT_EQ(awaitTask(commands().save()), WorkflowNotice());
  EXPECT_EQ(awaitTask(commands().exportToFile(dir + QStringLiteral("/none.json"))), WorkflowNotice());
  EXPECT_EQ(awaitTask(commands().runNow(EngineReadiness::noModel())), WorkflowNotice());
  awaitTask(commands().rename(QStringLiteral("Named")));
  awaitTask(commands().deleteCurrent());
  EXPECT_EQ(changes.count(), 0);
  EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/none.json")));
  auto stored = store->watchAllWorkflows();
  // The rows are empty before the first delivery as well. Waiting for it makes the next check
  // speak about the table and not about a query that has not answered yet.
  ASSERT_TRUE(waitUntil([&] { return stored->deliveries() > 0; }));
  EXPECT_TRUE(stored->rows().isEmpty());
}

TEST_F(WorkflowCommandsTest, OpeningAStoredRowShowsItAndARefusedRowLeavesTheEditorAsItWas) {
  WorkflowGraph graph = WorkflowState::emptyGraph(QStringLiteral("Stored"));
  graph.id = QStringLiteral("stored-id");
  WorkflowNode node = NodeFactory::createNode({5, 6}, node_types::textInput);
  node.id = QStringLiteral("n");
  graph.nodes.insert(node.id, node);
  SavedWorkflow stored = WorkflowNotifier::rowOf(graph);
  stored.isActive = true;  // the row's flag wins over the one in its text

  EXPECT_TRUE(commands().open(stored));
  WorkflowGraph active = graph;
  active.isActive = true;
  // Opening gives the state of a freshly loaded workflow, with the row's active flag carried into
  // the graph.
  EXPECT_EQ(editor->state(), WorkflowState::fresh(active));

  // A selection makes the state differ from a fresh one, so a refused row that reset the editor
  // would show in the comparison below.
  editor->selectNode(QStringLiteral("n"));
  const WorkflowState before = editor->state();
  QSignalSpy changes(editor.get(), &NotifierBase::changed);
  SavedWorkflow broken = stored;
  broken.id = QStringLiteral("broken-id");
  // The text breaks off in the middle, so it cannot be parsed. The refusal comes back as false,
  // with no exception and no change signal.
  broken.contentJson = QStringLiteral("{\"id\": ");
  EXPECT_FALSE(commands().open(broken));
  EXPECT_EQ(changes.count(), 0);
  EXPECT_EQ(editor->state(), before);
}

// A write that fails ends the command with its error; what the editor
// changed before the write stays, what comes after it does not happen.
TEST_F(WorkflowCommandsTest, AFailedWriteEndsTheCommandAndKeepsOnlyTheStepsBeforeIt) {
  int reArms = 0;
  WorkflowCommands commands = this->commands();
  // Stands in for the step that follows a successful activation and counts how often it is
  // reached.
  commands.setActivationListener([&reArms]() -> QCoro::Task<void> {
    ++reArms;
    co_return;
  });
  awaitTask(commands.create());
  const QString id = editor->state().graph.id;
  editor->addNode(NodeFactory::createNode({0, 0}, node_types::textInput));
  const QString node = editor->state().graph.nodes.keys().first();
  editor->selectNode(node);
  // Every write from here on fails, while the editor keeps its workflow in memory.
  store->shutdown();

  // The flag is set in the editor before the write and the listener is called after it, so the
  // flag is on and the count stays 0.
  EXPECT_FALSE(failureOf(commands.setActive(true)).isEmpty());
  EXPECT_TRUE(editor->state().graph.isActive);
  EXPECT_EQ(reArms, 0);

  EXPECT_FALSE(failureOf(commands.rename(QStringLiteral("Renamed"))).isEmpty());
  EXPECT_EQ(editor->state().graph.name, QStringLiteral("Renamed"));
  EXPECT_EQ(editor->state().selectedNodeId, node);

  const WorkflowState before = editor->state();
  // Both commands write before they touch the editor, so a failure leaves the workflow, its name
  // and its selection in place.
  EXPECT_FALSE(failureOf(commands.deleteCurrent()).isEmpty());
  EXPECT_FALSE(failureOf(commands.create()).isEmpty());
  EXPECT_EQ(editor->state(), before);
  EXPECT_EQ(editor->state().graph.id, id);
}
