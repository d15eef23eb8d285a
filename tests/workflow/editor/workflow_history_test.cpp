// Undo and redo of the editor's graph edits, and copying a node.

#include "qstring_print.h"

#include "workflow/editor/workflow_history.h"
#include "workflow/editor/workflow_notifier.h"
#include "workflow/editor/workflow_providers.h"
#include "workflow/graph/node_factory.h"
#include "workflow/graph/node_types.h"
#include "workflow/graph/workflow_json.h"

#include "core/service_container.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace vantrell;

namespace {

// A loaded workflow with a text input at (0, 0) wired to a save-file node at (400, 0).
struct Editing {
  // The setup goes through the history itself, so a new Editing already has three steps to undo:
  // two adds and the wiring. The history is created after the workflow is loaded, because loading
  // forgets the steps.
  Editing() : editor(std::make_shared<WorkflowNotifier>()) {
    WorkflowGraph graph = WorkflowState::emptyGraph(QStringLiteral("History"));
    graph.id = QStringLiteral("wf-1");
    editor->loadWorkflow(graph);
    history = std::make_shared<WorkflowHistory>(editor);
    text = NodeFactory::createNode({0, 0}, node_types::textInput);
    save = NodeFactory::createNode({400, 0}, node_types::saveFile);
    history->addNode(text);
    history->addNode(save);
    // Dragging goes straight to the editor, and only the finished edge goes through the history,
    // so a half-drawn edge is never a step.
    editor->startDraftEdge(text.id, text.outputs[0].id, text.getPortPosition(text.outputs[0].id, false));
    const NodePosition target = save.getPortPosition(save.inputs[0].id, true);
    const NodePosition from = text.getPortPosition(text.outputs[0].id, false);
    // The drag is given as an offset from its start, not as a position, so the starting port's
    // place is subtracted from the target's.
    editor->updateDraftEdge(target.x - from.x, target.y - from.y);
    history->finishDraftEdge();
  }
  // The whole graph as text, so a comparison covers nodes, edges, positions and settings at once.
  // The selection belongs to the editor's state and not to the graph, so it plays no part.
  std::string json() const { return toJsonText(editor->state().graph).toStdString(); }

  std::shared_ptr<WorkflowNotifier> editor;
  std::shared_ptr<WorkflowHistory> history;
  WorkflowNode text, save;
};

// Every case runs the same round: take the text, edit, undo once, redo once. One undo must be
// enough, so an edit made of several calls passes only if the history joins them into one step.
TEST(WorkflowHistoryTest, EachKindOfEditUndoesToTheIdenticalGraphAndRedoesAgain) {
  struct Case {
    const char* what;
    std::function<void(Editing&)> edit;
    // Runs before the first text is taken, so its effect belongs to the starting graph. Only the
    // connect case needs it, to remove the edge that the constructor drew.
    std::function<void(Editing&)> prepare = {};
  };
  const Case cases[] = {
      {"add", [](Editing& e) { e.history->addNode(NodeFactory::createNode({50, 300}, node_types::cronTrigger)); }},
      {"remove (its edge goes too)", [](Editing& e) { e.history->removeNode(e.save.id); }},
      {"move, one step per drag",
       [](Editing& e) {
         e.history->beginMove(e.text.id);
         // Five moves end at (50, 37.5). Since they lie between beginMove and endMove, one undo
         // goes back to (0, 0) and not to (40, 30).
         for (int i = 1; i <= 5; ++i) e.history->moveNode(e.text.id, {10.0 * i, 7.5 * i});
         e.history->endMove();
       }},
      {"connect",
       [](Editing& e) {
         e.editor->startDraftEdge(e.text.id, e.text.outputs[0].id, e.text.getPortPosition(e.text.outputs[0].id, false));
         const NodePosition to = e.save.getPortPosition(e.save.inputs[0].id, true);
         const NodePosition from = e.text.getPortPosition(e.text.outputs[0].id, false);
         e.editor->updateDraftEdge(to.x - from.x, to.y - from.y);
         e.history->finishDraftEdge();
       },
       [](Editing& e) { e.history->removeEdgesForPort(e.save.id, e.save.inputs[0].id); }},
      {"disconnect", [](Editing& e) { e.history->removeEdgesForPort(e.save.id, e.save.inputs[0].id); }},
      {"settings, typing is one step",
       [](Editing& e) {
         // Four updates of the same field in a row join into one step, so undo returns to the text
         // before "H" and not to "Hel".
         for (const char* typed : {"H", "He", "Hel", "Hello"}) e.history->updateNodeData(e.text.id, "text", typed);
       }},
      {"paste", [](Editing& e) {
         e.editor->selectNode(e.save.id);
         ASSERT_TRUE(e.history->paste(e.history->copySelected()));
       }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Editing e;
    if (c.prepare) c.prepare(e);
    const std::string before = e.json();
    c.edit(e);
    const std::string after = e.json();
    // An edit without effect would leave undo to take back the wiring instead, so the change is
    // asserted first.
    ASSERT_NE(after, before);
    e.history->undo();
    EXPECT_EQ(e.json(), before);
    e.history->redo();
    EXPECT_EQ(e.json(), after);
    EXPECT_FALSE(e.history->canRedo());
  }
}

// Updates join only while they follow each other on the same field. Text, path, text are therefore
// three steps, and exactly three undos lead back to the wired graph.
TEST(WorkflowHistoryTest, StepsUndoInReverseOrderAndANewEditDropsTheRedos) {
  Editing e;
  QSignalSpy changes(e.history.get(), &WorkflowHistory::changed);
  const std::string wired = e.json();
  e.history->updateNodeData(e.text.id, "text", "a");
  e.history->updateNodeData(e.save.id, "path", "/tmp/out.txt");  // another field: its own step
  e.history->updateNodeData(e.text.id, "text", "ab");             // back to the first: its own step again
  e.history->undo();
  e.history->undo();
  e.history->undo();
  EXPECT_EQ(e.json(), wired);
  e.history->redo();
  // One of three undone steps was redone, so two are left for the new edit to drop.
  EXPECT_TRUE(e.history->canRedo());
  e.history->removeNode(e.save.id);
  EXPECT_FALSE(e.history->canRedo());
  EXPECT_GE(changes.size(), 6);

  // Undoing past the wiring and both adds leaves the empty workflow; more undo does nothing.
  while (e.history->canUndo()) e.history->undo();
  EXPECT_TRUE(e.editor->state().graph.nodes.isEmpty());
  e.history->undo();
  EXPECT_TRUE(e.editor->state().graph.nodes.isEmpty());
}

TEST(WorkflowHistoryTest, NothingIsRecordedWithoutAChangeAndLoadingAnotherWorkflowForgetsTheSteps) {
  // The two loops below undo and redo all three steps, so the wiring is on top again when the
  // calls without effect begin.
  Editing e;
  while (e.history->canUndo()) e.history->undo();
  while (e.history->canRedo()) e.history->redo();
  e.history->beginMove(e.text.id);
  e.history->endMove();  // a click without a drag
  // The node may have no input port, so a made-up id takes its place; either way no edge is there
  // to remove.
  e.history->removeEdgesForPort(e.text.id, e.text.inputs.isEmpty() ? QStringLiteral("none") : e.text.inputs[0].id);
  e.history->removeNode(QStringLiteral("no such node"));
  e.editor->selectNode(std::nullopt);
  EXPECT_TRUE(e.history->copySelected().isEmpty());
  EXPECT_FALSE(e.history->paste(QStringLiteral("not a node")));
  // This is valid JSON but no node, so paste has to check the content and not just the syntax.
  EXPECT_FALSE(e.history->paste(QStringLiteral("{\"id\": 5}")));
  ASSERT_TRUE(e.history->canUndo());
  // Had any call above recorded a step, this undo would take back that step and leave the edge in
  // place.
  e.history->undo();
  EXPECT_EQ(e.editor->state().graph.edges.size(), 0);  // the last real step was the wiring

  WorkflowGraph other = WorkflowState::emptyGraph(QStringLiteral("Other"));
  other.id = QStringLiteral("wf-2");
  e.editor->loadWorkflow(other);
  EXPECT_FALSE(e.history->canUndo());
  EXPECT_FALSE(e.history->canRedo());
}

TEST(WorkflowHistoryTest, APastedNodeIsACopyWithANewIdFortyUnitsAwayAndSelected) {
  Editing e;
  e.history->updateNodeData(e.text.id, "text", "copied settings");
  e.editor->selectNode(e.text.id);
  const QString clip = e.history->copySelected();
  ASSERT_FALSE(clip.isEmpty());
  ASSERT_TRUE(e.history->paste(clip));
  ASSERT_TRUE(e.history->paste(clip));  // the same clipboard twice: two copies
  // The values come in the order of insertion: the two original nodes, then the first copy at
  // index 2 and the second copy last.
  const QList<WorkflowNode> nodes = e.editor->state().graph.nodes.values();
  ASSERT_EQ(nodes.size(), 4);
  const WorkflowNode copy = nodes.last();
  EXPECT_NE(copy.id, e.text.id);
  EXPECT_NE(copy.id, nodes[2].id);
  EXPECT_EQ(copy.type, e.text.type);
  // The original lies at (0, 0), so 40 is added on both axes. The offset counts from the position
  // in the copied text and not from the last paste.
  EXPECT_EQ(nodes[2].position, (NodePosition{40, 40}));
  EXPECT_EQ(copy.position, (NodePosition{40, 40}));  // pasted from the same text: the same place
  EXPECT_EQ(copy.data["text"], "copied settings");
  EXPECT_EQ(copy.outputs, e.text.outputs);
  // Each paste moves the selection to its own copy, so the second one is selected at the end.
  EXPECT_EQ(e.editor->state().selectedNodeId, copy.id);
  EXPECT_EQ(e.editor->state().graph.edges.size(), 1);  // edges are not copied
}

TEST(WorkflowHistoryTest, TheWindowsHistoryKeepsItsStepsAcrossEdits) {
  ServiceContainer container;
  auto editor = container.read(workflowProvider);
  WorkflowGraph graph = WorkflowState::emptyGraph(QStringLiteral("Window"));
  graph.id = QStringLiteral("wf-window");
  editor->loadWorkflow(graph);
  auto history = container.read(workflowHistoryProvider);
  history->addNode(NodeFactory::createNode({0, 0}, node_types::textInput));
  editor->selectNode(std::nullopt);
  // The provider must hand out the same object after the editor has changed. One rebuilt on each
  // change would start with no steps, and undo would be lost after every edit.
  EXPECT_EQ(container.read(workflowHistoryProvider), history);
  EXPECT_TRUE(container.read(workflowHistoryProvider)->canUndo());
}

}  // namespace
