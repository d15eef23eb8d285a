/*
 * Tests the workflow editor's state record, the notifier that changes it and the commands that
 * connect it to storage, files and runs. The early tests give a WorkflowNotifier hand-made nodes
 * with predictable port ids and compare the state after each call. The later ones share a fixture
 * with one notifier, one database and one log service; an edit passes from the notifier through a
 * WorkflowCommands object into a stored row, which is read back and parsed for comparison.
 * Commands are coroutines and have to be awaited before their effect is checked, and the log has
 * to be flushed before its rows are read. Case loops in that part call SetUp again, so each case
 * starts with new objects.
 */
#include "await_task.h"
#include "qstring_print.h"
#include "scripted_file_dialogs.h"
#include "test_env.h"
#include "wait_until.h"

#include "ai/local_ai_engine.h"
#include "core/app_error.h"
#include "storage/app_database.h"
#include "storage/live_query.h"
#include "workflow/editor/node_placement.h"
#include "workflow/editor/workflow_commands.h"
#include "workflow/editor/workflow_notifier.h"
#include "workflow/graph/node_factory.h"
#include "workflow/graph/node_types.h"
#include "workflow/graph/workflow_json.h"
#include "workflow/runlog/log_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

using namespace vantrell;
using namespace vantrell::test;

namespace {

// A node with hand-made ports "<id>_in<i>" / "<id>_out<i>" of the given types.
WorkflowNode portNode(const QString& id, NodePosition position, QList<DataType> inputs,
                      QList<DataType> outputs = {DataType::string}) {
  // Port ids follow from the node id and the position in the list, so a test can name a port
  // without looking at the node: node "B" with two inputs gets "B_in0" and "B_in1". Without an
  // outputs argument the node has one string output.
  WorkflowNode node;
  node.id = id;
  node.type = QStringLiteral("test");
  node.name = id;
  node.position = position;
  for (qsizetype i = 0; i < inputs.size(); ++i)
    node.inputs.append(Port{id + QStringLiteral("_in%1").arg(i), QString(), PortDirection::input, inputs[i]});
  for (qsizetype i = 0; i < outputs.size(); ++i)
    node.outputs.append(Port{id + QStringLiteral("_out%1").arg(i), QString(), PortDirection::output, outputs[i]});
  return node;
}

// Rebuilds the id that portNode gives to an input, so in("B", 1) is "B_in1"; the two have to stay
// in step.
QString in(const QString& id, int i = 0) { return id + QStringLiteral("_in%1").arg(i); }
QString out(const QString& id, int i = 0) { return id + QStringLiteral("_out%1").arg(i); }

// The edges as "source port>target port", in edge order.
QStringList edgeList(const WorkflowState& s) {
  QStringList list;
  // The comparison with a list is therefore also a check of the order in which the map keeps the
  // edges.
  for (const auto& [key, e] : s.graph.edges) list.append(e.sourcePortId + QStringLiteral(">") + e.targetPortId);
  return list;
}

// Input anchor i of a node at (x, y): (x, y + 56 + 24·i).
NodePosition inputAnchor(const WorkflowNode& node, int i) {
  // Repeats the editor's port layout, which the drop tests measure their distances from. For a
  // node at y = 0 the inputs lie at 56, 80 and so on, which is where the literal 56 in the drafts
  // below comes from.
  return {node.position.x, node.position.y + 56.0 + 24.0 * i};
}

}  // namespace

// ---------------------------------------------------------------- the record

TEST(WorkflowStateTest, CopyWithKeepsAbsentFieldsAndClearsOnlyThroughFlags) {
  // Four optional fields are filled, so a field that copyWith wrongly drops shows up as missing.
  WorkflowState full;
  full.selectedNodeId = QStringLiteral("sel");
  full.draftEdge = DraftEdge{QStringLiteral("a"), QStringLiteral("a_out0"), {1, 2}};
  full.hoveredPort = PortReference{QStringLiteral("b"), QStringLiteral("b_in0")};
  full.executingNodeId = QStringLiteral("run");

  struct Case {
    const char* name;
    WorkflowState::Patch patch;
    bool selected, draft, hovered, executing;
  } cases[] = {
      {"nothing given keeps all", {}, true, true, true, true},
      {"clearSelection drops selection and highlights", {.clearSelection = true}, false, true, true, false},
      {"clearDraft drops draft and hovered port", {.clearDraft = true}, true, false, false, true},
      {"clearHovered drops the hovered port only", {.clearHovered = true}, true, true, false, true},
      {"a flag wins over a given value",
       {.selectedNodeId = QStringLiteral("x"), .executingNodeId = QStringLiteral("y"), .clearSelection = true},
       false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The copy is a new record and `full` stays as it was, so the cases do not influence each
    // other.
    const WorkflowState s = full.copyWith(c.patch);
    EXPECT_EQ(s.selectedNodeId.has_value(), c.selected);
    EXPECT_EQ(s.draftEdge.has_value(), c.draft);
    EXPECT_EQ(s.hoveredPort.has_value(), c.hovered);
    EXPECT_EQ(s.executingNodeId.has_value(), c.executing);
    EXPECT_EQ(s.graph, full.graph);
  }
  // The counterpart of the flags: a given value without a clearing flag is taken over.
  EXPECT_EQ(full.copyWith({.failedNodeId = QStringLiteral("f")}).failedNodeId, QStringLiteral("f"));
  EXPECT_EQ(WorkflowState().graph.name, QStringLiteral("New AI Agent Workflow"));
  EXPECT_FALSE(WorkflowState().isLoaded());
}

// A run by hand has no trigger event: a trigger that hands a file on needs a
// sample file from the user, the others run with their settings.
TEST(WorkflowStateTest, ARunByHandNeedsASampleFileOnlyWhenATriggerPassesAFile) {
  namespace t = node_types;
  const struct {
    const char* name;
    QStringList types;
    QList<int> fileTriggers;  // positions in `types`
  } cases[] = {
      {"a folder watcher", {t::folderWatcher, t::readFile}, {0}},
      {"a file watcher", {t::fileWatcher, t::readFile}, {0}},
      {"a schedule", {t::cronTrigger, t::textInput}, {}},
      {"a mail trigger", {t::imapTrigger, t::saveFile}, {}},
      {"no trigger", {t::textInput, t::saveFile}, {}},
      {"a schedule beside a folder watcher", {t::cronTrigger, t::folderWatcher, t::readFile}, {1}},
      {"two watchers", {t::fileWatcher, t::readFile, t::folderWatcher}, {0, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkflowGraph graph;
    graph.id = QStringLiteral("wf");
    QStringList ids;
    double x = 0;
    for (const QString& type : c.types) {
      // The factory chooses the node ids, so they are collected in the order of `types`; the table
      // can then name nodes by position. `x` grows before each use, which puts the nodes at 300,
      // 600 and so on.
      const WorkflowNode node = NodeFactory::createNode({x += 300, 0}, type);
      graph.nodes.insert(node.id, node);
      ids.append(node.id);
    }
    const WorkflowState state = WorkflowState::fresh(graph);
    QStringList expected;
    // Turns positions into ids: {0, 2} for the two watchers becomes the ids of the first and the
    // third node, in node order.
    for (int i : c.fileTriggers) expected.append(ids[i]);
    EXPECT_EQ(state.fileTriggerNodeIds(), expected);
    EXPECT_EQ(state.runNeedsSampleFile(), !expected.isEmpty());
    // Each file trigger gets the same sample path under its own node id. Other triggers get no
    // entry, so the payload is empty for a schedule or a mail trigger.
    QHash<QString, QString> payload;
    for (const QString& id : expected) payload.insert(id, QStringLiteral("/tmp/sample.pdf"));
    EXPECT_EQ(state.samplePayload(QStringLiteral("/tmp/sample.pdf")), payload);
  }
}

// A node added from the keyboard goes to the wanted point when its card fits
// there, else to the nearest free spot: never on top of another card.
TEST(NodePlacementTest, TheWantedPointWhenFreeElseTheNearestFreeSpot) {
  const QSizeF card(280, 200);
  const struct {
    const char* name;
    QList<QRectF> taken;
    NodePosition wanted;
    NodePosition expected;
  } cases[] = {
      {"an empty canvas", {}, {500, 300}, {500, 300}},
      {"cards far away", {QRectF(2000, 2000, 280, 300)}, {500, 300}, {500, 300}},
      // A tall card at the point: above it (240 away) is nearer than beside it (320).
      {"a card right at the point", {QRectF(500, 300, 280, 500)}, {500, 300}, {500, 60}},
      {"a card just below the point", {QRectF(400, 520, 600, 200)}, {500, 300}, {500, 280}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const NodePosition at = NodePlacement::freeSpotNear(c.taken, card, c.wanted);
    EXPECT_EQ(at, c.expected) << at.x << ", " << at.y;
    const QRectF placed(QPointF(at.x, at.y), card);
    // Growing the placed card by 24 on each side demands a gap of at least 24 units to its
    // neighbours. In the last case the wanted point would leave 20 (300 + 200 = 500 against a card
    // that starts at 520), so the card moves up to 280, which leaves 40.
    for (const QRectF& r : c.taken) EXPECT_FALSE(r.intersects(placed.adjusted(-24, -24, 24, 24)));
  }

  // Hemmed in on every side, it still finds the nearest way out.
  QList<QRectF> ring;
  // Nine cards of 300 by 220, set 330 and 250 apart, leave gaps of 30 units, too narrow for a card
  // of 280 by 200. The middle one covers the wanted point itself, so the way out leads past the
  // outer cards.
  for (int i = -1; i <= 1; ++i)
    for (int j = -1; j <= 1; ++j) ring.append(QRectF(500 + i * 330, 300 + j * 250, 300, 220));
  const NodePosition out = NodePlacement::freeSpotNear(ring, card, {500, 300});
  const QRectF placed(QPointF(out.x, out.y), card);
  for (const QRectF& r : ring) EXPECT_FALSE(r.intersects(placed.adjusted(-24, -24, 24, 24)));
  // A loose bound, not an exact spot. The block's top edge is at 300 - 250 = 50, so a card at y =
  // -174 would already be clear of it, 474 units away from the wanted point.
  EXPECT_LT(std::hypot(out.x - 500, out.y - 300), 1200.0);
}

TEST(WorkflowStateTest, OnlyWatchersScheduleMailAndOsEventsCountAsTriggers) {
  const QStringList triggers = {"folder_watcher", "file_watcher", "cron_trigger", "imap_trigger"};
  // Runs over the whole catalog, so a node type added later that counts as a trigger fails here
  // until it is listed above.
  for (const QString& type : NodeFactory::typeIds()) {
    SCOPED_TRACE(type.toStdString());
    EXPECT_EQ(WorkflowState::isTriggerType(type), triggers.contains(type));
  }
  // Outside the catalog: any watcher and OS events still count.
  EXPECT_TRUE(WorkflowState::isTriggerType(QStringLiteral("clipboard_watcher")));
  EXPECT_TRUE(WorkflowState::isTriggerType(QStringLiteral("os_event")));
  // The event type has to match as a whole; a longer name that merely begins with it does not
  // count.
  EXPECT_FALSE(WorkflowState::isTriggerType(QStringLiteral("os_events")));

  WorkflowState s;
  EXPECT_FALSE(s.hasTriggerNode());
  OrderedMap<WorkflowNode> nodes;
  for (const QString& type : {node_types::textInput, node_types::llmAgent}) {
    const WorkflowNode n = NodeFactory::createNode({0, 0}, type);
    nodes.insert(n.id, n);
  }
  // A text input and an agent alone are no trigger. The mail node added next is the one difference
  // between the two answers.
  s.graph = s.graph.copyWith({.nodes = nodes});
  EXPECT_FALSE(s.hasTriggerNode());
  const WorkflowNode mail = NodeFactory::createNode({0, 0}, node_types::imapTrigger);
  nodes.insert(mail.id, mail);
  s.graph = s.graph.copyWith({.nodes = nodes});
  EXPECT_TRUE(s.hasTriggerNode());
}

// ---------------------------------------------------------------- edges

TEST(EditorEdgeTest, RulesDecideInOrderAndOnlyAnAcceptedEdgeChangesTheGraph) {
  WorkflowNotifier editor;
  for (const char* id : {"A", "B", "C", "D"})
    editor.addNode(portNode(QString::fromLatin1(id), {0, 0}, {DataType::string}, {DataType::string}));

  struct Attempt {
    const char* what;
    QString sourceNode, sourcePort, targetNode, targetPort;
    bool accepted;
  };
  const QString A = QStringLiteral("A"), B = QStringLiteral("B"), C = QStringLiteral("C"), D = QStringLiteral("D");
  // The attempts share one editor, so their order matters: the cycle case needs A to B and B to C
  // in place, and the last one is refused because "B to C" already holds C's only input. Moving or
  // removing a row changes what the later rows test.
  const std::vector<Attempt> attempts = {
      {"output of A into A's own input", A, out(A), A, in(A), false},
      {"unknown target node", A, out(A), QStringLiteral("Z"), in(QStringLiteral("Z")), false},
      {"drop on an output port", A, out(A), B, out(B), false},
      {"draft started on an input port", A, in(A), B, in(B), false},
      {"A to B", A, out(A), B, in(B), true},
      {"B to C", B, out(B), C, in(C), true},
      {"C to A closes a cycle", C, out(C), A, in(A), false},
      {"second edge into B's input, other node", D, out(D), B, in(B), false},
      {"identical second edge", A, out(A), B, in(B), false},
      {"A's output feeds a second input", A, out(A), D, in(D), true},
      {"A to C: no cycle, but C's input is taken", A, out(A), C, in(C), false},
  };
  for (const Attempt& a : attempts) {
    SCOPED_TRACE(a.what);
    // A copy taken before the attempt, so that a refusal can be compared with the complete state
    // and not just with the number of edges.
    const WorkflowState before = editor.state();
    EXPECT_EQ(editor.tryAddEdge(a.sourceNode, a.sourcePort, a.targetNode, a.targetPort), a.accepted);
    if (a.accepted) {
      // The previous record is never changed in place.
      EXPECT_EQ(before.graph.edges.size() + 1, editor.state().graph.edges.size());
    } else {
      EXPECT_EQ(editor.state(), before);
    }
  }
  EXPECT_EQ(edgeList(editor.state()), (QStringList{"A_out0>B_in0", "B_out0>C_in0", "A_out0>D_in0"}));
  // The map key of an edge and the id inside it have to agree, since the map is keyed by that id.
  for (const auto& [key, e] : editor.state().graph.edges) EXPECT_EQ(key, e.id);
}

TEST(EditorEdgeTest, CycleRefusalFollowsLongerPathsButAllowsShortcuts) {
  WorkflowNotifier editor;
  // Two inputs each, so that shortcuts have a free port.
  for (const char* id : {"A", "B", "C"})
    editor.addNode(portNode(QString::fromLatin1(id), {0, 0}, {DataType::string, DataType::string}));
  const QString A = QStringLiteral("A"), B = QStringLiteral("B"), C = QStringLiteral("C");
  ASSERT_TRUE(editor.tryAddEdge(A, out(A), B, in(B)));
  ASSERT_TRUE(editor.tryAddEdge(B, out(B), C, in(C)));
  // Would close the loop A, B, C, A; the refusal has to follow the path over B, because no edge
  // joins A and C directly.
  EXPECT_FALSE(editor.tryAddEdge(C, out(C), A, in(A)));
  // B's second input is free, so an occupied port cannot be the reason for this refusal; the cycle
  // is.
  EXPECT_FALSE(editor.tryAddEdge(C, out(C), B, in(B, 1)));
  // A second way from A to C, but no way back to A, so it is allowed. It uses input 1 because
  // input 0 already holds the edge from B.
  EXPECT_TRUE(editor.tryAddEdge(A, out(A), C, in(C, 1)));
}

TEST(EditorEdgeTest, TypeCompatibilityTable) {
  // Rows: output type, columns: input type, in declaration order
  // string, json, image, embedding, trigger, any.
  const bool allowed[6][6] = {
      {1, 0, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 1}, {0, 0, 1, 0, 0, 1},
      {0, 0, 0, 1, 0, 1}, {0, 0, 0, 0, 1, 1}, {1, 1, 1, 1, 1, 1},
  };
  const QList<DataType>& types = allDataTypes();
  // The table is indexed by position, so a new data type has to stop the test here before it is
  // read with the wrong size.
  ASSERT_EQ(types.size(), 6);
  for (int o = 0; o < 6; ++o) {
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE((dataTypeName(types[o]) + QStringLiteral(" -> ") + dataTypeName(types[i])).toStdString());
      // A new editor for each pair, so that T's single input is free and only the two types
      // decide.
      WorkflowNotifier editor;
      editor.addNode(portNode(QStringLiteral("S"), {0, 0}, {}, {types[o]}));
      editor.addNode(portNode(QStringLiteral("T"), {0, 0}, {types[i]}, {}));
      EXPECT_EQ(editor.tryAddEdge(QStringLiteral("S"), QStringLiteral("S_out0"), QStringLiteral("T"),
                                  QStringLiteral("T_in0")),
                allowed[o][i]);
    }
  }
}

// ---------------------------------------------------------------- drafts

TEST(EditorDraftTest, LooseEndSnapsOnlyWhenStrictlyCloserThanThirty) {
  struct Case {
    const char* what;
    double dx, dy;
    bool connects;
  } cases[] = {
      {"29.9 to the right", 29.9, 0.0, true},
      {"exactly 30.0 to the right", 30.0, 0.0, false},
      {"29.9 below", 0.0, 29.9, true},
      {"exactly 30.0 on a diagonal (18, 24)", 18.0, 24.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkflowNotifier editor;
    editor.addNode(portNode(QStringLiteral("A"), {0, 0}, {}));
    // The drop is measured against the second input. The first one lies 24 units higher, at (400,
    // 156), and more than 30 units from each drop point in the table (38.3 at the nearest), so it
    // cannot catch the edge instead.
    const WorkflowNode b = portNode(QStringLiteral("B"), {400, 100}, {DataType::string, DataType::string});
    editor.addNode(b);
    const NodePosition anchor = inputAnchor(b, 1);  // (400, 180)
    // Start somewhere else and move there, as a drag does.
    editor.startDraftEdge(QStringLiteral("A"), out(QStringLiteral("A")), {280, 56});
    // The calls take distances, not positions, and they add up. For the first case the draft moves
    // from x = 280 by 400 + 29.9 - 280 = 149.9, and the next call moves it from y = 56 by 124 to
    // 180.
    editor.updateDraftEdge(anchor.x + c.dx - 280, 0);
    editor.updateDraftEdge(0, anchor.y + c.dy - 56);
    editor.finishDraftEdge();
    EXPECT_EQ(edgeList(editor.state()), c.connects ? QStringList{"A_out0>B_in1"} : QStringList{});
    // The draft and the hover end with the drop, whether or not an edge came of it.
    EXPECT_FALSE(editor.state().draftEdge);
    EXPECT_FALSE(editor.state().hoveredPort);
  }
}

TEST(EditorDraftTest, FirstPortInNodeOrderWinsNotTheNearestAndTheSourceNodeIsSkipped) {
  WorkflowNotifier editor;
  // A's own input lies exactly under the drop point; B comes before C in node
  // order and is farther away than C.
  editor.addNode(portNode(QStringLiteral("A"), {300, 0}, {DataType::string}));
  // With the drop at (300, 56), B's input is 25 units away and C's is 1 unit away. Both are within
  // 30, so the result shows that the search stops at the first match.
  editor.addNode(portNode(QStringLiteral("B"), {275, 0}, {DataType::string}));
  editor.addNode(portNode(QStringLiteral("C"), {301, 0}, {DataType::string}));
  // The draft is finished where it started; its start position serves as the drop point.
  editor.startDraftEdge(QStringLiteral("A"), out(QStringLiteral("A")), {300, 56});
  editor.finishDraftEdge();
  EXPECT_EQ(edgeList(editor.state()), QStringList{"A_out0>B_in0"});

  // Within one node the inputs are searched top to bottom: input 0 at 20
  // units wins over input 1 at 4 units.
  WorkflowNotifier second;
  second.addNode(portNode(QStringLiteral("A"), {0, 0}, {}));
  second.addNode(portNode(QStringLiteral("B"), {0, 0}, {DataType::string, DataType::string}));
  // The inputs of B lie at y = 56 and y = 80, so a drop at 76 is within reach of both.
  second.startDraftEdge(QStringLiteral("A"), out(QStringLiteral("A")), {0, 76});
  second.finishDraftEdge();
  EXPECT_EQ(edgeList(second.state()), QStringList{"A_out0>B_in0"});
}

// The pointer position counts only when no port is hovered; a hovered port is the sole candidate,
// even if the edge is then refused.
TEST(EditorDraftTest, HoveredPortIsTheTargetWhateverItIsAndHoweverFar) {
  struct Case {
    const char* what;
    QString startPort;
    QString hoveredNode, hoveredPort;
    QStringList edges;
  } cases[] = {
      {"far input", QStringLiteral("A_out0"), QStringLiteral("B"), QStringLiteral("B_in0"), {"A_out0>B_in0"}},
      {"input dragged onto an output", QStringLiteral("A_in0"), QStringLiteral("B"), QStringLiteral("B_out0"), {}},
      // Would snap to C, but the hovered output port decides.
      {"hovered output beats a near input", QStringLiteral("A_out0"), QStringLiteral("B"), QStringLiteral("B_out0"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkflowNotifier editor;
    editor.addNode(portNode(QStringLiteral("A"), {0, 0}, {DataType::string}));
    // Thousands of units from the drop point, so snapping cannot reach B and a connection to it
    // must come from the hover.
    editor.addNode(portNode(QStringLiteral("B"), {5000, 5000}, {DataType::string}));
    editor.addNode(portNode(QStringLiteral("C"), {600, 0}, {DataType::string}));
    // Exactly on C's input anchor. Without the hovered port this drop would connect A to C.
    editor.startDraftEdge(QStringLiteral("A"), c.startPort, {600, 56});
    editor.setHoveredPort(c.hoveredNode, c.hoveredPort);
    editor.finishDraftEdge();
    EXPECT_EQ(edgeList(editor.state()), c.edges);
    EXPECT_FALSE(editor.state().draftEdge);
    EXPECT_FALSE(editor.state().hoveredPort);
  }
}

TEST(EditorDraftTest, MovingOrEndingWithoutDraftDoesNothing) {
  WorkflowNotifier editor;
  editor.addNode(portNode(QStringLiteral("B"), {0, 0}, {DataType::string}));
  editor.setHoveredPort(QStringLiteral("B"), QStringLiteral("B_in0"));
  // Created after the setup calls, so that it counts only the notices of the two calls under test.
  QSignalSpy changes(&editor, &NotifierBase::changed);
  editor.updateDraftEdge(5, 5);
  editor.finishDraftEdge();
  EXPECT_EQ(changes.count(), 0);
  // The hover belongs to the pointer here, not to a draft, so finishing nothing must not clear it.
  EXPECT_TRUE(editor.state().hoveredPort);
}

TEST(EditorDraftTest, CancellingDropsTheDraftAndHoverAndAddsNothingEvenOverATarget) {
  WorkflowNotifier editor;
  editor.addNode(portNode(QStringLiteral("A"), {0, 0}, {DataType::string}));
  editor.addNode(portNode(QStringLiteral("B"), {600, 0}, {DataType::string}));
  // Selection and highlight are set beforehand to show that cancelling touches neither of them.
  editor.selectNode(QStringLiteral("A"));
  editor.setExecutingNode(QStringLiteral("B"));
  editor.startDraftEdge(QStringLiteral("A"), QStringLiteral("A_out0"), {600, 56});  // on B's input anchor
  editor.setHoveredPort(QStringLiteral("B"), QStringLiteral("B_in0"));
  editor.cancelDraftEdge();
  EXPECT_FALSE(editor.state().draftEdge);
  EXPECT_FALSE(editor.state().hoveredPort);
  EXPECT_TRUE(editor.state().graph.edges.isEmpty());
  EXPECT_EQ(editor.state().selectedNodeId, QStringLiteral("A"));  // selection and highlights stay
  EXPECT_EQ(editor.state().executingNodeId, QStringLiteral("B"));

  // Hovers again, now without a draft: cancelling clears the hover only as part of ending a draft.
  editor.setHoveredPort(QStringLiteral("B"), QStringLiteral("B_in0"));
  QSignalSpy changes(&editor, &NotifierBase::changed);
  editor.cancelDraftEdge();  // no draft: nothing at all
  EXPECT_EQ(changes.count(), 0);
  EXPECT_TRUE(editor.state().hoveredPort);
}

// ---------------------------------------------------------------- removal

TEST(EditorRemovalTest, RemovingANodeDropsItsEdgesAndClearsSelectionDraftHoverAndHighlights) {
  WorkflowNotifier editor;
  for (const char* id : {"A", "B", "C"})
    editor.addNode(portNode(QString::fromLatin1(id), {0, 0}, {DataType::string}, {DataType::string}));
  const QString A = QStringLiteral("A"), B = QStringLiteral("B"), C = QStringLiteral("C");
  ASSERT_TRUE(editor.tryAddEdge(A, out(A), B, in(B)));
  ASSERT_TRUE(editor.tryAddEdge(B, out(B), C, in(C)));

  // Another node is selected, a draft is under way, a run failed elsewhere.
  editor.selectNode(C);
  editor.setFailedNode(A);
  editor.startDraftEdge(A, out(A), {10, 10});
  editor.setHoveredPort(C, in(C));
  // B sits between the other two, so both edges touch it and go. Selection, failure mark, draft
  // and hover all refer to A or C, yet the removal clears them too.
  editor.removeNode(B);

  const WorkflowState& s = editor.state();
  // The remaining nodes keep their order.
  EXPECT_EQ(s.graph.nodes.keys(), (QList<QString>{A, C}));
  EXPECT_TRUE(s.graph.edges.isEmpty());
  EXPECT_FALSE(s.selectedNodeId);
  EXPECT_FALSE(s.draftEdge);
  EXPECT_FALSE(s.hoveredPort);
  EXPECT_FALSE(s.executingNodeId);
  EXPECT_FALSE(s.failedNodeId);
}

TEST(EditorRemovalTest, RemovingEdgesAtAPortKeepsTheNodesOtherEdgesInOrder) {
  WorkflowNotifier editor;
  editor.addNode(portNode(QStringLiteral("A"), {0, 0}, {}, {DataType::string, DataType::string}));
  editor.addNode(portNode(QStringLiteral("B"), {0, 0}, {DataType::string, DataType::string, DataType::string}));
  const QString A = QStringLiteral("A"), B = QStringLiteral("B");
  ASSERT_TRUE(editor.tryAddEdge(A, out(A, 0), B, in(B, 0)));
  ASSERT_TRUE(editor.tryAddEdge(A, out(A, 1), B, in(B, 1)));
  // Output 0 now feeds two inputs, with the edge of output 1 between them. Removing the edges of
  // output 0 therefore takes the first and the third and has to leave the middle one.
  ASSERT_TRUE(editor.tryAddEdge(A, out(A, 0), B, in(B, 2)));
  editor.removeEdgesForPort(A, out(A, 0));
  EXPECT_EQ(edgeList(editor.state()), QStringList{"A_out1>B_in1"});
}

// ---------------------------------------------------------------- store

namespace {

class EditorStoreTest : public testing::Test {
 protected:
  // Also called by hand at the start of a case in the loops below. It replaces all three objects,
  // so pointers or references taken from the old ones must not be used after it.
  void SetUp() override {
    store = std::make_shared<AppDatabase>(freshDir(QStringLiteral("editor")) + QStringLiteral("/vantrell_studio.sqlite"));
    log = std::make_shared<LogService>(store);
    editor = std::make_shared<WorkflowNotifier>();
  }

  // Built anew on each call from the members as they are at that moment, so after another SetUp
  // the commands work on the new editor and store.
  WorkflowCommands commands() { return WorkflowCommands(editor, store, log, nullptr); }

  std::optional<SavedWorkflow> row(const QString& id) { return awaitTask(store->getWorkflowById(id)); }
  WorkflowGraph storedGraph(const QString& id) {
    const auto r = row(id);
    // value() throws when the row is missing, which fails the test with an exception. The active
    // flag comes from the row's own column and is handed to the parser beside the JSON.
    return parseWorkflowJson(r.value().contentJson, r->isActive);
  }
  // Every stored workflow, newest first, as the header's list reads them.
  QList<SavedWorkflow> allRows() {
    auto query = store->watchAllWorkflows();
    // The query delivers its rows later, so the first delivery has to be awaited. Waiting for rows
    // instead would run into the time limit on an empty store, which several tests expect.
    EXPECT_TRUE(test::waitUntil([&] { return query->deliveries() > 0; }));
    return query->rows();
  }

  std::shared_ptr<AppDatabase> store;
  std::shared_ptr<LogService> log;
  std::shared_ptr<WorkflowNotifier> editor;
};

}  // namespace

TEST_F(EditorStoreTest, RenameTrimsAndSavesPendingEditsWhileABlankNameChangesAndWritesNothing) {
  awaitTask(commands().create());
  const QString id = editor->state().graph.id;
  ASSERT_FALSE(id.isEmpty());
  EXPECT_EQ(row(id)->name, QStringLiteral("Unnamed Workflow"));

  editor->addNode(portNode(QStringLiteral("A"), {1, 2}, {}));
  editor->selectNode(QStringLiteral("A"));
  // The rename writes the whole graph and not just the name, so node A, which was never saved,
  // reaches the store with it. The selection is dropped on the way.
  awaitTask(commands().rename(QStringLiteral("  Daily Report \t")));
  EXPECT_EQ(editor->state().graph.name, QStringLiteral("Daily Report"));
  EXPECT_FALSE(editor->state().selectedNodeId);
  EXPECT_EQ(row(id)->name, QStringLiteral("Daily Report"));
  EXPECT_EQ(storedGraph(id), editor->state().graph);

  // An unsaved node that a write would carry to the store.
  editor->addNode(portNode(QStringLiteral("B"), {3, 4}, {}));
  const WorkflowState before = editor->state();
  QSignalSpy changes(editor.get(), &NotifierBase::changed);
  awaitTask(commands().rename(QStringLiteral("   ")));
  EXPECT_EQ(changes.count(), 0);
  EXPECT_EQ(editor->state(), before);
  // The blank name returned before the write: B is in the editor but not in the row.
  EXPECT_FALSE(storedGraph(id).nodes.contains(QStringLiteral("B")));
}

TEST_F(EditorStoreTest, ActivationStoresUnsavedMovesAndReArmsAndReloadShowsTheWorkflowActive) {
  int reArms = 0;
  // Kept as a named object because the listener belongs to it; the other commands() calls create
  // objects without one.
  WorkflowCommands activation = commands();
  activation.setActivationListener([&reArms]() -> QCoro::Task<void> {
    ++reArms;
    // Makes the lambda a coroutine, as the listener's return type needs one, although it has
    // nothing to wait for.
    co_return;
  });
  awaitTask(commands().create());
  const QString id = editor->state().graph.id;
  editor->addNode(portNode(QStringLiteral("A"), {0, 0}, {}));
  editor->updateNodePosition(QStringLiteral("A"), {120.5, 80.0});

  // Switching on writes the graph as it stands in the editor, moved node included. An armed
  // workflow would otherwise run with an older version than the one on screen.
  awaitTask(activation.setActive(true));
  EXPECT_EQ(reArms, 1);
  EXPECT_TRUE(row(id)->isActive);
  EXPECT_EQ(storedGraph(id).nodes.find(QStringLiteral("A"))->position, (NodePosition{120.5, 80.0}));

  // Unsaved edits, selection and a highlight are all dropped by the reload.
  editor->updateNodePosition(QStringLiteral("A"), {999, 999});
  editor->updateNodeData(QStringLiteral("A"), QStringLiteral("text"), "changed");
  editor->selectNode(QStringLiteral("A"));
  editor->setExecutingNode(QStringLiteral("A"));
  const QString notice = awaitTask(commands().reload()).text;
  EXPECT_EQ(notice, QStringLiteral("Workflow zurückgesetzt"));
  // Comparing with a fresh state made from the stored graph covers edits, selection, highlights
  // and drafts in one check.
  EXPECT_EQ(editor->state(), WorkflowState::fresh(storedGraph(id)));
  EXPECT_TRUE(editor->state().graph.isActive);
  EXPECT_EQ(editor->state().graph.nodes.find(QStringLiteral("A"))->position, (NodePosition{120.5, 80.0}));
  EXPECT_EQ(reArms, 1);
}

TEST_F(EditorStoreTest, DeletingLeavesTheNoWorkflowStateAndASecondDeleteOrReloadDoesNothing) {
  awaitTask(commands().create());
  const QString id = editor->state().graph.id;
  awaitTask(commands().deleteCurrent());
  EXPECT_FALSE(row(id));
  // Deleting does not leave the old graph in the editor: the state is built from an empty graph
  // with a placeholder name.
  EXPECT_EQ(editor->state(), WorkflowState::fresh(WorkflowState::emptyGraph(QStringLiteral("No Workflow selected"))));

  QSignalSpy changes(editor.get(), &NotifierBase::changed);
  // In the placeholder state neither command has a workflow to act on. They have to return without
  // a change notice, because a notice would redraw the editor for nothing.
  awaitTask(commands().deleteCurrent());
  awaitTask(commands().reload());
  EXPECT_EQ(changes.count(), 0);
  EXPECT_TRUE(allRows().isEmpty());
}

TEST_F(EditorStoreTest, SaveWritesTheWholeGraphOnlyWhenAWorkflowIsLoaded) {
  // Before anything is loaded, saving gives an empty notice and must not create a row for the
  // default graph.
  EXPECT_EQ(awaitTask(commands().save()).text, QString());
  EXPECT_TRUE(allRows().isEmpty());

  awaitTask(commands().create());
  editor->addNode(NodeFactory::createNode({10, 20}, node_types::textInput));
  EXPECT_EQ(awaitTask(commands().save()).text, QStringLiteral("Successfully saved Workflow to Database!"));
  EXPECT_EQ(storedGraph(editor->state().graph.id), editor->state().graph);
}

// ---------------------------------------------------------------- export and import

namespace {

QString fixture(const QString& name) {
  QFile file(QStringLiteral(VANTRELL_WORKFLOW_FIXTURES "/") + name);
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.readAll());
}

// A missing file and an empty one both give empty bytes, so a test that needs to tell them apart
// has to ask QFile::exists.
QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

TEST_F(EditorStoreTest, ExportWritesTheIndentedJsonUnderTheSuggestedName) {
  const QString dir = freshDir(QStringLiteral("export"));
  const QString unloadedPath = dir + QStringLiteral("/nothing.json");
  // Without a loaded workflow the export returns an empty notice before it opens the file, so not
  // even an empty file appears.
  EXPECT_EQ(awaitTask(commands().exportToFile(unloadedPath)).text, QString());
  EXPECT_FALSE(QFile::exists(unloadedPath));

  editor->loadWorkflow(parseWorkflowJson(fixture(QStringLiteral("daily_report.json"))));
  // The fixture's name ends in an emoji. The plain name keeps the expected file name simple: the
  // space becomes an underscore and ".json" is added.
  awaitTask(commands().rename(QStringLiteral("Daily Report")));
  const WorkflowGraph graph = editor->state().graph;
  EXPECT_EQ(WorkflowCommands::suggestedFileName(graph), QStringLiteral("Daily_Report.json"));

  const QString path = dir + QStringLiteral("/") + WorkflowCommands::suggestedFileName(graph);
  QFile old(path);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write(QByteArray(10000, 'x'));  // longer than the export: nothing of it may survive
  old.close();

  EXPECT_EQ(awaitTask(commands().exportToFile(path)).text, QStringLiteral("Workflow erfolgreich exportiert!"));
  const QByteArray bytes = fileBytes(path);
  EXPECT_EQ(bytes, toJsonText(graph, 2).toUtf8());
  EXPECT_TRUE(bytes.startsWith("{\n  \"id\": \""));
  // Parsed without an active flag beside it, the text gives an inactive workflow, so it is
  // compared with an inactive copy of the graph. The other fields have to survive the round trip
  // unchanged.
  EXPECT_EQ(parseWorkflowJson(QString::fromUtf8(bytes)), graph.copyWith({.isActive = false}));
}

TEST_F(EditorStoreTest, ImportCreatesAStoredInactiveCopyWithANewIdEachTime) {
  const QString text = fixture(QStringLiteral("daily_report.json"));
  const WorkflowGraph original = parseWorkflowJson(text);
  ASSERT_EQ(original.name, QStringLiteral("Daily Report ✅"));
  nlohmann::ordered_json activeDoc = parseJsonText(text);
  // The document claims to be active; the import has to ignore that, or a workflow from a file
  // would start to run on its own triggers.
  activeDoc["isActive"] = true;

  QStringList ids;
  // The same text twice: the second import must neither overwrite the first row nor reuse its id.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(awaitTask(commands().importFromText(jsonText(activeDoc, 2))).text, QStringLiteral("Workflow importiert!"));
    const WorkflowState& s = editor->state();
    EXPECT_EQ(s.graph.name, QStringLiteral("Daily Report ✅ (Imported)"));
    EXPECT_FALSE(s.graph.isActive);
    EXPECT_NE(s.graph.id, original.id);
    EXPECT_EQ(s.graph.nodes, original.nodes);  // node, port and edge ids are kept
    EXPECT_EQ(s.graph.edges, original.edges);
    // The editor shows the same graph as the new row, so nothing is left to save after an import.
    EXPECT_EQ(storedGraph(s.graph.id), s.graph);
    EXPECT_FALSE(row(s.graph.id)->isActive);
    ids.append(s.graph.id);
  }
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_EQ(allRows().size(), 2);

  // Without a "name" member the old name's text form is "null".
  nlohmann::ordered_json nameless = parseJsonText(text);
  nameless.erase("name");
  EXPECT_EQ(awaitTask(commands().importFromText(jsonText(nameless))).text, QStringLiteral("Workflow importiert!"));
  EXPECT_EQ(editor->state().graph.name, QStringLiteral("null (Imported)"));

  // The same from a file chosen in the dialog; a cancelled dialog does nothing.
  const QString path = freshDir(QStringLiteral("import")) + QStringLiteral("/flow.json");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text.toUtf8());
  file.close();
  EXPECT_EQ(awaitTask(commands().importFromFile(path)).text, QStringLiteral("Workflow importiert!"));
  // An empty path is what a cancelled dialog hands over; it gives no notice and no row.
  EXPECT_EQ(awaitTask(commands().importFromFile(QString())).text, QString());
  // Two copies from the loop, the nameless one and the one from the file make four.
  EXPECT_EQ(allRows().size(), 4);
}

TEST_F(EditorStoreTest, ExportAndImportAskTheWindowsFileDialogsAndACancelDoesNothing) {
  auto dialogs = std::make_shared<test::ScriptedFileDialogs>();
  const QString dir = freshDir(QStringLiteral("dialogs"));
  const QString path = dir + QStringLiteral("/chosen.json");

  // Nothing loaded: nothing to export, so nobody is asked.
  EXPECT_EQ(awaitTask(commands().exportWithDialog(dialogs)).text, QString());
  EXPECT_TRUE(dialogs->requests.isEmpty());

  editor->loadWorkflow(parseWorkflowJson(fixture(QStringLiteral("daily_report.json"))));
  awaitTask(commands().rename(QStringLiteral("Daily Report")));
  // The scripted answers are used up one per question: the first call gets the path, the second an
  // empty list, which stands for a cancelled dialog.
  dialogs->answers = QList<QStringList>{QStringList{path}, QStringList{}};
  EXPECT_EQ(awaitTask(commands().exportWithDialog(dialogs)).text, QStringLiteral("Workflow erfolgreich exportiert!"));
  EXPECT_EQ(fileBytes(path), toJsonText(editor->state().graph, 2).toUtf8());
  ASSERT_EQ(dialogs->requests.size(), 1);
  EXPECT_EQ(dialogs->requests[0].kind, QStringLiteral("save"));
  EXPECT_EQ(dialogs->requests[0].suggestedName, QStringLiteral("Daily_Report.json"));
  EXPECT_EQ(awaitTask(commands().exportWithDialog(dialogs)).text, QString());  // cancelled
  // Still one file: the cancelled export wrote nothing under another name.
  EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("chosen.json")});

  const int rowsBefore = allRows().size();
  dialogs->answers = QList<QStringList>{QStringList{path}, QStringList{}};
  // Reads the file that the export above has written, so this is also a round trip through disk.
  EXPECT_EQ(awaitTask(commands().importWithDialog(dialogs)).text, QStringLiteral("Workflow importiert!"));
  EXPECT_EQ(editor->state().graph.name, QStringLiteral("Daily Report (Imported)"));
  EXPECT_EQ(awaitTask(commands().importWithDialog(dialogs)).text, QString());  // cancelled
  EXPECT_EQ(dialogs->requests.last().kind, QStringLiteral("open"));
  // Of the two imports only the first adds a row.
  EXPECT_EQ(allRows().size(), rowsBefore + 1);
}

TEST_F(EditorStoreTest, AFailedImportLeavesEditorAndStoreAsTheyWere) {
  const QString good = fixture(QStringLiteral("daily_report.json"));
  nlohmann::ordered_json integerPositions = parseJsonText(good);
  // The text stays valid JSON and differs from the good one only in the number type: 120 instead
  // of 120.0. The import refuses it, so these positions have to be written as floating-point
  // numbers.
  for (auto& [key, node] : integerPositions["nodes"].items()) node["position"] = {{"x", 120}, {"y", 40}};

  struct Case {
    const char* what;
    QString text;
    bool storeDown = false;
    bool fromMissingFile = false;
  } cases[] = {
      {"not JSON", QStringLiteral("{\"id\": ")},
      {"JSON but not an object", QStringLiteral("[1, 2]")},
      {"positions written as integers", jsonText(integerPositions, 2)},
      {"nodes member missing", QStringLiteral("{\"name\": \"x\", \"edges\": {}}")},
      {"unreadable file", QString(), false, true},
      {"the write fails", good, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    awaitTask(commands().create());
    // An import replaces the graph in the editor, so this unsaved node would be lost if a failing
    // import touched the editor before all its steps had succeeded.
    editor->addNode(portNode(QStringLiteral("A"), {0, 0}, {}));  // unsaved
    editor->selectNode(QStringLiteral("A"));
    const QList<SavedWorkflow> rowsBefore = allRows();
    const WorkflowState before = editor->state();
    // Remembered now, because the store is shut down in one case and has to be opened again from
    // the same file.
    const QString path = store->path();
    // The text of this case is good, so parsing succeeds and the failure comes from the write. It
    // shows that the editor is changed only after the row is stored.
    if (c.storeDown) store->shutdown();

    QSignalSpy changes(editor.get(), &NotifierBase::changed);
    const QString notice =
        c.fromMissingFile
            ? awaitTask(commands().importFromFile(freshDir(QStringLiteral("none")) + QStringLiteral("/missing.json"))).text
            : awaitTask(commands().importFromText(c.text)).text;
    // Bad text, a missing file and a failed write end in the same notice; the cause is not passed
    // on to the user.
    EXPECT_EQ(notice, QStringLiteral("Fehler beim Import: Ungültiges Format"));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(editor->state(), before);

    // A store that was shut down cannot answer the check below, so a new one reads the rows back
    // from the file.
    if (c.storeDown) store = std::make_shared<AppDatabase>(path);
    const QList<SavedWorkflow> rowsAfter = allRows();
    ASSERT_EQ(rowsAfter.size(), rowsBefore.size());
    EXPECT_EQ(rowsAfter[0].id, rowsBefore[0].id);
    EXPECT_EQ(rowsAfter[0].contentJson, rowsBefore[0].contentJson);
  }
}

// ---------------------------------------------------------------- run by hand

namespace {

// A loaded engine for runs whose nodes never generate text.
class IdleEngine : public LocalAIEngine {
 public:
  QCoro::Task<void> initialize(QString, int) override { co_return; }
  // The co_return makes this a generator; it ends without yielding, so a reader gets an empty
  // stream.
  QCoro::AsyncGenerator<QString> generateStream(QString, PromptFormat, StreamOptions) override { co_return; }
  QCoro::Task<QString> generateText(QString, PromptFormat, double, TextOptions) override {
    throw AppError(QStringLiteral("no text in this test"));
    // Never reached, but it makes the function a coroutine. The exception is thus kept in the task
    // and thrown at whoever awaits it, not at the call itself.
    co_return QString();
  }
  QCoro::Task<void> dispose() override { co_return; }
};

}  // namespace

TEST_F(EditorStoreTest, RunWithoutALoadedEngineIsRefusedAfterTheHighlightsAreCleared) {
  // The loading notice only while a load runs; otherwise the notice says which.
  const struct {
    const char* what;
    EngineReadiness engine;
    QString notice;
  } cases[] = {
      {"no model chosen", EngineReadiness::noModel(), QStringLiteral("Please select a model in the settings.")},
      {"still loading", EngineReadiness::loading(), QStringLiteral("KI-Modell lädt noch... Bitte einen Moment warten.")},
      {"a failed load", EngineReadiness::failed(QStringLiteral("Exception: unreadable model file")),
       QStringLiteral("The model could not be loaded: Exception: unreadable model file")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    awaitTask(commands().create());
    editor->addNode(NodeFactory::createNode({0, 0}, node_types::textInput));
    // A failure mark left from an earlier run. The refused start has to clear it as well, or the
    // card would go on showing a failure next to the new notice.
    editor->setFailedNode(editor->state().graph.nodes.keys().first());

    EXPECT_EQ(awaitTask(commands().runNow(c.engine)).text, c.notice);
    EXPECT_FALSE(editor->state().failedNodeId);
    EXPECT_FALSE(editor->state().executingNodeId);
    // Log lines are written in the background; without the flush an empty table could also mean
    // that a line is still on its way.
    awaitTask(log->flush());
    EXPECT_TRUE(awaitTask(store->getAllLogs()).isEmpty());
  }
}

TEST_F(EditorStoreTest, RunByHandDrivesTheHighlightsAndWritesTheRunLog) {
  const QString dir = freshDir(QStringLiteral("run"));
  struct Case {
    const char* what;
    QString savePath;
    bool fails;
  } cases[] = {
      {"all nodes succeed", dir + QStringLiteral("/out.txt"), false},
      {"the second of three nodes fails", QString(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    awaitTask(commands().create());
    WorkflowNode text = NodeFactory::createNode({0, 0}, node_types::textInput);
    text.data["text"] = "Grüße 🚀";
    WorkflowNode save = NodeFactory::createNode({300, 0}, node_types::saveFile);
    // In the failing case this path is empty, which makes the save node fail after the text node
    // has succeeded and before the delay node gets its turn.
    save.data["path"] = c.savePath.toStdString();
    const WorkflowNode delay = NodeFactory::createNode({600, 0}, node_types::delayTimer);
    for (const WorkflowNode& n : {text, save, delay}) editor->addNode(n);
    ASSERT_TRUE(editor->tryAddEdge(text.id, text.outputs[0].id, save.id, save.inputs[0].id));
    ASSERT_TRUE(editor->tryAddEdge(save.id, save.outputs[0].id, delay.id, delay.inputs[0].id));
    // Changed through the editor after the node was added, since `delay` itself is const. Zero
    // seconds keeps the run from waiting.
    editor->updateNodeData(delay.id, QStringLiteral("seconds"), "0");
    editor->setFailedNode(text.id);  // left over from an earlier run

    QStringList highlights;
    // Each change notice adds one entry, so the list shows every state a card would be drawn in,
    // including states that are gone again by the end of the run.
    QObject::connect(editor.get(), &NotifierBase::changed, editor.get(), [&] {
      const WorkflowState& s = editor->state();
      highlights.append(s.executingNodeId ? QStringLiteral("run:") + *s.executingNodeId
                        : s.failedNodeId  ? QStringLiteral("fail:") + *s.failedNodeId
                                          : QStringLiteral("-"));
    });
    EXPECT_EQ(awaitTask(commands().runNow(std::make_shared<IdleEngine>())).text, QString());

    // The first "-" is the old failure mark being cleared. A node that succeeds shows "run" and
    // then "-", while the failing one goes from "run" straight to "fail", and the delay node
    // behind it never appears.
    const QStringList expected =
        c.fails ? QStringList{"-", "run:" + text.id, "-", "run:" + save.id, "fail:" + save.id}
                : QStringList{"-", "run:" + text.id, "-", "run:" + save.id, "-", "run:" + delay.id, "-"};
    EXPECT_EQ(highlights, expected);
    EXPECT_FALSE(editor->state().executingNodeId);
    EXPECT_EQ(editor->state().failedNodeId, c.fails ? std::optional<QString>(save.id) : std::nullopt);
    if (!c.fails) {
      EXPECT_EQ(QString::fromUtf8(fileBytes(c.savePath)), QStringLiteral("Grüße 🚀"));
    }

    awaitTask(log->flush());
    const QList<ExecutionLog> logs = awaitTask(store->getAllLogs());
    ASSERT_FALSE(logs.isEmpty());
    // Each line carries the id of the workflow that was run, which is how the log is told apart by
    // workflow.
    for (const ExecutionLog& l : logs) EXPECT_EQ(l.workflowId, editor->state().graph.id);
    EXPECT_EQ(logs.first().message, QStringLiteral("🚀 Starte Workflow: Unnamed Workflow"));
    EXPECT_FALSE(logs.first().isError);
    if (c.fails) {
      EXPECT_TRUE(logs.last().isError);
      EXPECT_TRUE(logs.last().message.startsWith(QStringLiteral("ERROR in Node SYSTEM: 💥 Schwerer Fehler im Workflow: ")))
          << logs.last().message.toStdString();
    } else {
      EXPECT_EQ(logs.last().message, QStringLiteral("✅ Workflow erfolgreich beendet."));
    }
  }
}

// A folder watcher passes its folder when nothing fired it: the file reader
// behind it fails on a folder. Run Now asks for a sample file instead and runs
// as if the watcher had seen it; a cancelled dialog runs nothing; a workflow
// without such a trigger is not asked about.
TEST_F(EditorStoreTest, RunByHandOfAFolderWatchRunsWithTheSampleFileTheUserChooses) {
  const QString dir = freshDir(QStringLiteral("sample"));
  const QString sample = dir + QStringLiteral("/invoice.txt");
  {
    // The inner scope closes the file, so its content is on disk before a run reads it.
    QFile f(sample);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Total: 42 EUR");
  }
  const struct {
    const char* what;
    QStringList answer;  // empty: the dialog is cancelled
    bool runs;
  } cases[] = {
      {"a sample chosen", {sample}, true},
      {"the dialog cancelled", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    awaitTask(commands().create());
    WorkflowNode watcher = NodeFactory::createNode({0, 0}, node_types::folderWatcher);
    watcher.data["path"] = dir.toStdString();
    const WorkflowNode reader = NodeFactory::createNode({300, 0}, node_types::readFile);
    WorkflowNode save = NodeFactory::createNode({600, 0}, node_types::saveFile);
    // The number is 1 for the chosen sample and 0 for the cancelled dialog. Both cases share one
    // folder, so the names have to differ, or the second case would find the first one's copy.
    const QString copy = dir + QStringLiteral("/copy-") + QString::number(c.runs) + QStringLiteral(".txt");
    save.data["path"] = copy.toStdString();
    for (const WorkflowNode& n : {watcher, reader, save}) editor->addNode(n);
    // The ports are picked by position: the second output of the watcher carries the path, and the
    // second input of the reader takes it.
    ASSERT_TRUE(editor->tryAddEdge(watcher.id, watcher.outputs[1].id, reader.id, reader.inputs[1].id));
    ASSERT_TRUE(editor->tryAddEdge(reader.id, reader.outputs[0].id, save.id, save.inputs[0].id));

    auto dialogs = std::make_shared<ScriptedFileDialogs>();
    // An empty answer is still one answer: the dialog is asked and returns no file.
    dialogs->answers.append(c.answer);
    EXPECT_EQ(awaitTask(commands().runNowAskingForSample(std::make_shared<IdleEngine>(), dialogs)).text, QString());
    ASSERT_EQ(dialogs->requests.size(), 1);
    EXPECT_EQ(dialogs->requests[0].kind, QStringLiteral("open"));
    EXPECT_EQ(dialogs->requests[0].title, QStringLiteral("Run with a sample file"));
    EXPECT_FALSE(editor->state().failedNodeId) << editor->state().failedError.toStdString();
    // The copy exists only if the chosen path went through the watcher and the reader to the save
    // node, so it proves the whole chain.
    EXPECT_EQ(QFile::exists(copy), c.runs);
    if (c.runs) EXPECT_EQ(fileBytes(copy), QByteArray("Total: 42 EUR"));
    awaitTask(log->flush());
    const QList<ExecutionLog> logs = awaitTask(store->getAllLogs());
    // A cancelled dialog leaves no trace in the log either: no run was started and broken off.
    EXPECT_EQ(logs.isEmpty(), !c.runs);
    for (const ExecutionLog& l : logs) EXPECT_FALSE(l.isError) << l.message.toStdString();
  }

  // Nothing to ask about: the run starts at once.
  SetUp();
  awaitTask(commands().create());
  editor->addNode(NodeFactory::createNode({0, 0}, node_types::cronTrigger));
  // Also used by the last part of this test, so the final check of its requests covers both parts.
  auto dialogs = std::make_shared<ScriptedFileDialogs>();
  EXPECT_EQ(awaitTask(commands().runNowAskingForSample(std::make_shared<IdleEngine>(), dialogs)).text, QString());
  EXPECT_TRUE(dialogs->requests.isEmpty());
  awaitTask(log->flush());
  // With no highlight or file to look at, the log lines are the proof that this run took place.
  EXPECT_FALSE(awaitTask(store->getAllLogs()).isEmpty());

  // Before the model is there, the press is refused without asking.
  SetUp();
  awaitTask(commands().create());
  editor->addNode(NodeFactory::createNode({0, 0}, node_types::folderWatcher));
  // A null engine stands for a model that is not there yet. The check comes before the dialog, so
  // the user is not asked for a file that could not be used.
  EXPECT_EQ(awaitTask(commands().runNowAskingForSample(nullptr, dialogs)).text,
            QStringLiteral("KI-Modell lädt noch... Bitte einen Moment warten."));
  EXPECT_TRUE(dialogs->requests.isEmpty());
}

// The failed node's card shows why it failed: the run's error reaches the
// editor state with the node, and goes with the next run's highlights.
TEST_F(EditorStoreTest, AFailedNodeCarriesItsErrorUntilTheHighlightsAreCleared) {
  awaitTask(commands().create());
  const QString folder = freshDir(QStringLiteral("watched"));
  WorkflowNode watcher = NodeFactory::createNode({0, 0}, node_types::folderWatcher);
  watcher.data["path"] = folder.toStdString();
  const WorkflowNode reader = NodeFactory::createNode({300, 0}, node_types::readFile);
  for (const WorkflowNode& n : {watcher, reader}) editor->addNode(n);
  ASSERT_TRUE(editor->tryAddEdge(watcher.id, watcher.outputs[1].id, reader.id, reader.inputs[1].id));

  // The notice is empty although a node fails: the run itself was accepted, and the failure is
  // reported through the editor state instead.
  EXPECT_EQ(awaitTask(commands().runNow(std::make_shared<IdleEngine>())).text, QString());
  EXPECT_EQ(editor->state().failedNodeId, reader.id);
  // Nothing fired the watcher, so it passes on its folder, and the reader rejects that because it
  // is not a file. The error names the path it was given.
  EXPECT_TRUE(editor->state().failedError.contains(QStringLiteral("File does not exist: ") + folder))
      << editor->state().failedError.toStdString();

  // Marking a node as running removes the old error, so a new run does not show the reason of the
  // last one.
  editor->setExecutingNode(watcher.id);
  EXPECT_TRUE(editor->state().failedError.isEmpty());
  editor->setFailedNode(reader.id, QStringLiteral("Exception: again"));
  editor->resetExecutionState();
  EXPECT_FALSE(editor->state().failedNodeId);
  EXPECT_TRUE(editor->state().failedError.isEmpty());
  // Set once more because the reset has just cleared it; clearing the selection also has to remove
  // the error text.
  editor->setFailedNode(reader.id, QStringLiteral("Exception: again"));
  editor->clearSelection();
  EXPECT_TRUE(editor->state().failedError.isEmpty());
}
