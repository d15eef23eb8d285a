/*
 * Runs the execution engine in this process on small graphs and judges each run by what its
 * observer receives: log lines with an error flag, and node events. A builder makes the graphs,
 * and a helper usually runs them and returns the record; tests that need a throwing observer or
 * the event loop set up the engine themselves. To learn which value reached a node, tests place a
 * router there that compares its input with a text, then read TRUE or FALSE from the log. Expected
 * texts are built from the engine's own constants where it has them.
 */
#include "workflow/engine/execution_engine.h"

#include "workflow/graph/node_types.h"

#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine_test_support.h"
#include "qstring_print.h"
#include "wait_until.h"

using namespace vantrell;
using namespace vantrell::test;
using Json = nlohmann::ordered_json;
using E = ExecutionEngine;

namespace {

// The engine puts the graph's name in its first line, so this has to match the name the builder
// gives its graphs.
const QString kStart = QStringLiteral("🚀 Starte Workflow: Test Flow");

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique
// within a suite. "two node cycle" becomes two_node_cycle; labels that differ only in punctuation
// would collide.
std::string caseName(const char* label) {
  std::string name;
  // The cast is needed because isalnum is undefined for negative values, which a plain char can
  // hold.
  for (const char ch : std::string(label)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

// Takes the displayed name, not the id. The run order tests can pass ids only because their plain
// nodes are named after them.
QString nodeLine(const QString& name) { return E::kNodePrefix + name + E::kNodeSuffix; }
// "Exception: " belongs to errors raised by a node. Errors from elsewhere follow the fatal prefix
// directly, as the throwing observer below shows.
QString fatalLine(const QString& message) { return E::kFatalPrefix + QStringLiteral("Exception: ") + message; }

// ---------------------------------------------------------------- run order

struct OrderCase {
  const char* label;
  QStringList nodes;                      // in the order added
  QList<std::pair<QString, QString>> edges;  // in the order added
  QStringList expected;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type. Failures then show the label instead of a dump of the struct.
void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.label; }

class RunOrderTest : public testing::TestWithParam<OrderCase> {};

TEST_P(RunOrderTest, NodesRunInTopologicalOrderWithTheDesignedTieBreaks) {
  const OrderCase& c = GetParam();
  GraphBuilder b;
  for (const QString& id : c.nodes) b.addPlain(id);
  for (const auto& [from, to] : c.edges) b.edge(from, to);

  const RunRecord run = runGraph(b.graph());

  // The order is checked twice, from the start events and from the log lines, so the two reports
  // cannot drift apart.
  EXPECT_EQ(run.started(), c.expected);
  QStringList expectedLines{kStart};
  for (const QString& id : c.expected) expectedLines.append(nodeLine(id));
  expectedLines.append(E::kSuccessLine);
  EXPECT_EQ(run.texts(), expectedLines);
  EXPECT_EQ(run.errorLines(), 0);
}

// The expected orders behave like one queue: nodes without incoming edges enter first in node
// order, then each node that ran appends the targets whose last edge it passed, in edge order.
// With A to D and A to C, the queue starts as A, B; running A appends D, then C, giving A, B, D,
// C. With two edges from A to B, C already waits when B is released, giving A, C, B.
INSTANTIATE_TEST_SUITE_P(
    Engine, RunOrderTest,
    testing::Values(
        OrderCase{"no edges: node order", {"A", "B", "C"}, {}, {"A", "B", "C"}},
        OrderCase{"released in edge order", {"A", "B", "C"}, {{"A", "C"}, {"A", "B"}}, {"A", "C", "B"}},
        OrderCase{"start nodes first, in node order", {"A", "B", "C", "D"}, {{"B", "D"}, {"A", "C"}},
                  {"A", "B", "C", "D"}},
        OrderCase{"a released node queues behind start nodes", {"A", "B", "C", "D"}, {{"A", "D"}, {"A", "C"}},
                  {"A", "B", "D", "C"}},
        OrderCase{"parallel edges release once all are passed", {"A", "B", "C"}, {{"A", "B"}, {"A", "B"}},
                  {"A", "C", "B"}},
        OrderCase{"a join waits for its last feeder", {"D", "A", "B"}, {{"A", "D"}, {"B", "D"}}, {"A", "B", "D"}},
        OrderCase{"node added before its feeder", {"C", "B", "A"}, {{"A", "B"}, {"B", "C"}}, {"A", "B", "C"}}),
    [](const auto& info) { return caseName(info.param.label); });

// ------------------------------------------------------- unrunnable graphs

struct BlockedCase {
  const char* label;
  QStringList nodes;
  // Edges may name ids that are not in nodes; several cases depend on that.
  QList<std::pair<QString, QString>> edges;
};
void PrintTo(const BlockedCase& c, std::ostream* out) { *out << c.label; }

class BlockedGraphTest : public testing::TestWithParam<BlockedCase> {};

TEST_P(BlockedGraphTest, LogsOnlyTheCycleLineAndRunsNothing) {
  const BlockedCase& c = GetParam();
  GraphBuilder b;
  for (const QString& id : c.nodes) b.addPlain(id);
  for (const auto& [from, to] : c.edges) b.edge(from, to);

  const RunRecord run = runGraph(b.graph());

  // Neither line is flagged as an error, although nothing could run.
  EXPECT_EQ(run.lines, (QList<RunRecord::Line>{{kStart, false}, {E::kCycleLine, false}}));
  EXPECT_TRUE(run.events.isEmpty()) << run.events.join(QLatin1Char(' ')).toStdString();
}

// In the case of a cycle beside a runnable node, A has no edges and could start at once. That it
// does not shows the whole graph is checked before the first node starts.
INSTANTIATE_TEST_SUITE_P(
    Engine, BlockedGraphTest,
    testing::Values(BlockedCase{"two node cycle", {"A", "B"}, {{"A", "B"}, {"B", "A"}}},
                    BlockedCase{"self loop", {"A"}, {{"A", "A"}}},
                    BlockedCase{"cycle beside a runnable node", {"A", "B", "C"}, {{"B", "C"}, {"C", "B"}}},
                    BlockedCase{"only edge leaves a missing node", {"A"}, {{"ghost", "A"}}},
                    BlockedCase{"edge into a missing node", {"A"}, {{"A", "ghost"}}},
                    // Counting alone would accept [A, ghost] here and skip B.
                    BlockedCase{"missing target stands in for a blocked node",
                                {"A", "B"},
                                {{"A", "ghost"}, {"phantom", "B"}}}),
    [](const auto& info) { return caseName(info.param.label); });

TEST(ExecutionEngineTest, EmptyGraphLogsStartAndSuccessOnly) {
  const RunRecord run = runGraph(GraphBuilder().graph());
  EXPECT_EQ(run.lines, (QList<RunRecord::Line>{{kStart, false}, {E::kSuccessLine, false}}));
  EXPECT_TRUE(run.events.isEmpty());
}

// ----------------------------------------------------------------- data flow

// A router that checks for an exact text takes its true output exactly
// when that text arrived on its input: the tests read arrivals from its lines.
QString routerExpecting(GraphBuilder& b, const QString& text) {
  return b.add(node_types::conditionRouter, {{"operator", "equals"}, {"value", text.toStdString()}});
}
// Run without a payload, a watcher emits its configured path, which makes it a source of a fixed
// text for these tests.
QString watcherWithPath(GraphBuilder& b, const QString& path) {
  return b.add(node_types::folderWatcher, {{"path", path.toStdString()}});
}
// Result lines are counted from 1 in the order the routers ran, not the order they were added. A
// line matches at most one of the two comparisons, so it is counted once. For the results TRUE,
// FALSE and number 2, the count reaches 2 on the second line and the answer is false. With too few
// results the test is marked failed, so a false from here cannot quietly satisfy an EXPECT_FALSE.
bool tookTrue(const RunRecord& run, qsizetype routerNumber = 1) {
  qsizetype seen = 0;
  for (const QString& line : run.texts()) {
    if (line == QStringLiteral("   -> 🔀 Router result: TRUE") && ++seen == routerNumber) return true;
    if (line == QStringLiteral("   -> 🔀 Router result: FALSE") && ++seen == routerNumber) return false;
  }
  ADD_FAILURE() << "router " << routerNumber << " did not run";
  return false;
}

TEST(ExecutionEngineTest, ValuesTravelAlongEdgesToEveryTarget) {
  GraphBuilder b;
  const QString watcher = watcherWithPath(b, QStringLiteral("/in/a.txt"));
  const QString first = routerExpecting(b, QStringLiteral("/in/a.txt"));
  const QString second = routerExpecting(b, QStringLiteral("/in/a.txt"));
  const QString third = routerExpecting(b, QStringLiteral("/in/a.txt"));
  // The order of these edges fixes the numbers used below: the watcher releases first, then
  // second, and third has to wait for second.
  b.connect(watcher, "_out_path", first, "_in_data")
      .connect(watcher, "_out_path", second, "_in_data")
      .connect(second, "_out_true", third, "_in_data");

  const RunRecord run = runGraph(b.graph());

  EXPECT_TRUE(tookTrue(run, 1));
  EXPECT_TRUE(tookTrue(run, 2));
  EXPECT_TRUE(tookTrue(run, 3));  // passed on by a router, not only by the source
  EXPECT_EQ(run.texts().last(), E::kSuccessLine);
}

struct SharedPortCase {
  const char* label;
  bool secondEdgeFirst;   // add the edge from the second source before the first's
  bool secondCarries;     // the second source's edge carries a value
  QString expectedInput;  // what the router received
};
void PrintTo(const SharedPortCase& c, std::ostream* out) { *out << c.label; }

class SharedInputPortTest : public testing::TestWithParam<SharedPortCase> {};

TEST_P(SharedInputPortTest, TheLaterEdgeWins) {
  const SharedPortCase& c = GetParam();
  GraphBuilder b;
  const QString one = watcherWithPath(b, QStringLiteral("first"));
  // The second source is a router fed "second": it passes that on on its
  // true output, and leaves its false output without a value.
  const QString two = watcherWithPath(b, QStringLiteral("second"));
  const QString gate = b.add(node_types::conditionRouter, {{"operator", "equals"}, {"value", "second"}});
  const QString target = routerExpecting(b, c.expectedInput);
  b.connect(two, "_out_path", gate, "_in_data");
  const QString gatePort = c.secondCarries ? QStringLiteral("_out_true") : QStringLiteral("_out_false");
  // What decides is when an edge was added, not when its value was produced. The gate runs after
  // both watchers, so its value comes last in either order; still, "first" is expected when the
  // edge from the first source was added later.
  if (c.secondEdgeFirst) {
    b.connect(gate, gatePort, target, "_in_data").connect(one, "_out_path", target, "_in_data");
  } else {
    b.connect(one, "_out_path", target, "_in_data").connect(gate, gatePort, target, "_in_data");
  }

  const RunRecord run = runGraph(b.graph());

  // The gate is router 1 and the target router 2, because the target waits for the gate.
  EXPECT_TRUE(tookTrue(run, 2)) << "router did not receive '" << c.expectedInput.toStdString() << "'";
}

INSTANTIATE_TEST_SUITE_P(Engine, SharedInputPortTest,
                         testing::Values(SharedPortCase{"second_added_later", false, true, "second"},
                                         SharedPortCase{"first_added_later", true, true, "first"},
                                         // An edge without a value still wins: the port is empty.
                                         SharedPortCase{"later_edge_without_value", false, false, ""}),
                         [](const auto& info) { return caseName(info.param.label); });

TEST(ExecutionEngineTest, NodeBehindAnUntakenBranchRunsAndFailsForItsMissingInput) {
  GraphBuilder b;
  const QString watcher = watcherWithPath(b, QStringLiteral("anything"));
  const QString router = b.add(node_types::conditionRouter, {{"operator", "contains"}, {"value", ""}});
  const QString save = b.add(node_types::saveFile, {{"path", "/tmp/never-written.txt"}});
  // The false output carries no value here, as the router takes its true one. The edge still
  // counts as passed and releases the save node, which then fails on its own check instead of
  // being skipped.
  b.connect(watcher, "_out_path", router, "_in_data").connect(router, "_out_false", save, "_in_txt");

  const RunRecord run = runGraph(b.graph());

  EXPECT_TRUE(tookTrue(run));
  EXPECT_EQ(run.started(), (QStringList{watcher, router, save}));
  EXPECT_EQ(run.lines.last(), (RunRecord::Line{fatalLine("Save File Node: No Text at Input Port!"), true}));
}

TEST(ExecutionEngineTest, UnknownTypeGivesNoOutputsAndDoesNotFail) {
  GraphBuilder b;
  const QString watcher = watcherWithPath(b, QStringLiteral("x"));
  // Added as a router so that it has the ports the edges below use, then given a type the engine
  // does not know.
  const QString hook = b.add(node_types::conditionRouter);
  b.retype(hook, QStringLiteral("webhook"), QStringLiteral("Webhook"));
  const QString router = routerExpecting(b, QString());
  b.connect(watcher, "_out_path", hook, "_in_data").connect(hook, "_out_true", router, "_in_data");

  const RunRecord run = runGraph(b.graph());

  // A node of unknown type still gets its start event and still releases the node behind it.
  EXPECT_EQ(run.started(), (QStringList{watcher, hook, router}));
  EXPECT_TRUE(tookTrue(run));  // the router behind it received nothing
  EXPECT_EQ(run.texts().last(), E::kSuccessLine);
  EXPECT_EQ(run.errorLines(), 0);
}

// ------------------------------------------------------------------ failures

TEST(ExecutionEngineTest, FailingNodeReportsOnceAndStopsTheRun) {
  GraphBuilder b;
  const QString before = b.add(node_types::cronTrigger);
  const QString failing = b.add(node_types::saveFile);  // nothing feeds its text input
  const QString after = b.add(node_types::cronTrigger);
  b.connect(failing, "_out_trig", after, "_in_trig");
  const QString error = QStringLiteral("Exception: Save File Node: No Text at Input Port!");

  const RunRecord run = runGraph(b.graph());

  // The failing node has an error event but no complete event, and the node behind it never
  // starts. The event holds the bare error; only the log line puts the fatal prefix before it.
  EXPECT_EQ(run.events, (QStringList{"start:" + before, "complete:" + before, "start:" + failing,
                                     "error:" + failing + ":" + error}));
  EXPECT_EQ(run.texts(), (QStringList{kStart, nodeLine("Cron Schedule"), "   -> ⏰ Cron Trigger executed.",
                                      nodeLine("Save to File"), E::kFatalPrefix + error}));
  EXPECT_EQ(run.errorLines(), 1);
  EXPECT_TRUE(run.lines.last().isError);
}

TEST(ExecutionEngineTest, ErrorsOutsideNodesEndTheRunWithTheirOwnText) {
  GraphBuilder b;
  b.add(node_types::cronTrigger);
  RunRecord run;
  RunObserver observer;
  // Thrown from the observer, not from a node, so the message must arrive without "Exception: "
  // and without a node error event.
  observer.onNodeStart = [](const QString&) { throw std::runtime_error("editor gone"); };
  observer.onNodeError = [&](const QString& id, const QString&) { run.events.append(id); };
  observer.onLog = [&](const QString& text, bool isError) { run.lines.append({text, isError}); };
  ExecutionEngine engine(b.graph(), RunOptions{.observer = observer});

  awaitTask(engine.execute());  // must not throw

  EXPECT_EQ(run.lines.last(), (RunRecord::Line{E::kFatalPrefix + QStringLiteral("editor gone"), true}));
  EXPECT_TRUE(run.events.isEmpty());  // no node failed
}

TEST(ExecutionEngineTest, ExecuteCompletesEvenWhenTheLogReceiverThrows) {
  GraphBuilder b;
  b.add(node_types::cronTrigger);
  int calls = 0;
  // This receiver throws on each call, so reporting the first exception raises a second. That one
  // must end inside execute(), or awaiting the task would throw it here.
  ExecutionEngine engine(b.graph(), RunOptions{.observer = {.onLog = [&](const QString&, bool) {
                                                 ++calls;
                                                 throw std::runtime_error("log store closed");
                                               }}});
  EXPECT_NO_THROW(awaitTask(engine.execute()));
  EXPECT_EQ(calls, 2);  // the start line, then the fatal line
}

// ------------------------------------------------------------ trigger payload

TEST(ExecutionEngineTest, TriggerPayloadReachesTheTriggerNodesOutputs) {
  GraphBuilder b;
  const QString watcher = watcherWithPath(b, QStringLiteral("/configured"));
  const QString router = routerExpecting(b, QStringLiteral("/in/new.csv"));
  b.connect(watcher, "_out_path", router, "_in_data");

  // The payload is keyed by node id and replaces the watcher's configured path for that run only.
  // Without it the router receives /configured, which is not the text it expects.
  EXPECT_TRUE(tookTrue(runGraph(b.graph(), QHash<QString, QString>{{watcher, "/in/new.csv"}})));
  EXPECT_FALSE(tookTrue(runGraph(b.graph())));  // by hand: the configured path
}

TEST(ExecutionEngineTest, MailTriggerRunByHandGivesDownstreamNoMail) {
  GraphBuilder b;
  const QString mail = b.add(node_types::imapTrigger);
  const QString save = b.add(node_types::saveFile, {{"path", "/tmp/never-written.txt"}});
  // The save node serves as the detector: it fails when no text arrives, so its error shows that
  // the subject output stayed without a value.
  b.connect(mail, "_out_subject", save, "_in_txt");

  const RunRecord run = runGraph(b.graph());

  EXPECT_EQ(run.lines.last(), (RunRecord::Line{fatalLine("Save File Node: No Text at Input Port!"), true}));
}

// --------------------------------------------------------------- event loop

TEST(ExecutionEngineTest, DelayWaitsOnTheEventLoopAndAnUnheldEngineFinishes) {
  GraphBuilder b;
  const QString delay = b.add(node_types::delayTimer, {{"seconds", "1"}});
  const QString after = b.add(node_types::cronTrigger);
  b.connect(delay, "_out_trig", after, "_in_trig");

  RunRecord run;
  QEventLoop loop;
  int ticksDuringRun = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticksDuringRun; });
  ticker.start(10);
  QTimer guard;  // only keeps a broken run from hanging the suite
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
  guard.start(test::kHangGuardMs);
  {
    // Started like a triggered run: nobody holds the engine or awaits the task.
    auto engine = std::make_shared<ExecutionEngine>(
        b.graph(), RunOptions{.observer = {.onLog = [&](const QString& text, bool isError) {
                                run.lines.append({text, isError});
                                // An error quits the loop as well, so a failed run ends the test
                                // promptly instead of waiting for the guard.
                                if (text == E::kSuccessLine || isError) loop.quit();
                              }}});
    // The returned task is dropped and the last outside pointer goes at the end of this block,
    // while the run is still suspended in its delay. The run has to keep its engine alive by
    // itself.
    engine->execute();
  }
  // execute() runs up to the first wait before it returns, so the delay line is already there. Had
  // the run finished by now, its quit() would have come before exec() and had no effect, leaving
  // only the guard to end the loop.
  ASSERT_EQ(run.texts().last(), QStringLiteral("   -> ⏳ Delay: Waiting for 1 seconds..."));
  const int ticksBefore = ticksDuringRun;
  loop.exec();

  // If the guard ended the loop, the delay line would still be the last one and this check would
  // fail.
  EXPECT_EQ(run.texts().last(), E::kSuccessLine);
  // One tick is enough: about 100 fit into the second of waiting, so a slow machine does not fail
  // the test.
  EXPECT_GT(ticksDuringRun, ticksBefore);  // other timers kept firing while the run waited
}

}  // namespace
