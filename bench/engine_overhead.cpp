// What the execution engine itself costs per node: a chain of one text node
// and N-1 If / Else routers, each passing the text on to the next, run with a
// log receiver that only counts. The node logic is trivial, so the figures
// are the frame's cost: ordering, gathering inputs, passing outputs on, the
// coroutine per node and the log lines. Linearity shows in the ratio of the
// per-node cost at 100k nodes to that at 1k.

#include "workflow/engine/execution_engine.h"
#include "workflow/graph/node_factory.h"
#include "workflow/graph/node_types.h"
#include "workflow/runlog/run_recorder.h"

#include "storage/app_database.h"

#include "bench_support.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace vantrell;
using namespace vantrell::bench;

namespace {

WorkflowGraph chain(int nodeCount) {
  WorkflowGraph graph;
  graph.name = QStringLiteral("Overhead chain");
  WorkflowNode first = NodeFactory::createNode({0, 0}, node_types::textInput);
  first.data["text"] = "benchmark payload";
  QString previousPort = first.id + QStringLiteral("_out_text");
  QString previousNode = first.id;
  graph.nodes.insert(first.id, first);
  for (int i = 1; i < nodeCount; ++i) {
    // Default settings: "contains" "" holds for every text, so each router
    // passes the text on its true output.
    const WorkflowNode router = NodeFactory::createNode({double(i), 0}, node_types::conditionRouter);
    Edge edge;
    edge.id = QStringLiteral("edge-%1").arg(i);
    edge.sourceNodeId = previousNode;
    edge.sourcePortId = previousPort;
    edge.targetNodeId = router.id;
    edge.targetPortId = router.id + QStringLiteral("_in_data");
    graph.nodes.insert(router.id, router);
    graph.edges.insert(edge.id, edge);
    previousNode = router.id;
    previousPort = router.id + QStringLiteral("_out_true");
  }
  return graph;
}

struct Timing {
  double totalUsPerNode;    // engine built from the graph (a copy) + execute()
  double executeUsPerNode;  // execute() alone
  long lines;
};

// One run; fails loudly when the run did not end as a complete run.
Timing runOnce(const WorkflowGraph& graph) {
  long lines = 0;
  bool succeeded = false;
  const auto t0 = Clock::now();
  auto engine = std::make_shared<ExecutionEngine>(graph, RunOptions{.observer = {.onLog = [&](const QString& text,
                                                                                              bool isError) {
                                                      ++lines;
                                                      succeeded = !isError && text == ExecutionEngine::kSuccessLine;
                                                    }}});
  const auto t1 = Clock::now();
  auto task = engine->execute();
  const auto t2 = Clock::now();
  if (!task.isReady() || !succeeded) {
    std::fprintf(stderr, "engine_overhead: the run did not complete successfully\n");
    std::exit(1);
  }
  engine.reset();  // dropping the engine is part of a run's cost
  const auto t3 = Clock::now();
  const double n = double(graph.nodes.size());
  return {std::chrono::duration<double, std::micro>((t1 - t0) + (t3 - t2) + (t2 - t1)).count() / n,
          std::chrono::duration<double, std::micro>(t2 - t1).count() / n, lines};
}

// execute() alone, with or without a recorder on the run: what recording
// adds on the engine's path. The store's worker writes the record meanwhile;
// each run waits for it outside the timing, so the runs do not pile up.
double recordedExecuteUsPerNode(const WorkflowGraph& graph, const std::shared_ptr<AppDatabase>& db, bool record) {
  bool succeeded = false;
  RunObserver plain{.onLog = [&](const QString& text, bool isError) {
    succeeded = !isError && text == ExecutionEngine::kSuccessLine;
  }};
  RunObserver observer =
      record ? RunRecorder::record(db, RunRecordStart{.runId = RunRecorder::newRunId(), .graph = graph}, {}, plain)
             : plain;
  auto engine = std::make_shared<ExecutionEngine>(graph, RunOptions{.observer = std::move(observer)});
  const auto t0 = Clock::now();
  auto task = engine->execute();
  const auto t1 = Clock::now();
  if (!task.isReady() || !succeeded) {
    std::fprintf(stderr, "engine_overhead: the recorded run did not complete successfully\n");
    std::exit(1);
  }
  engine.reset();
  auto flushing = db->flush();
  while (!flushing.isReady()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return std::chrono::duration<double, std::micro>(t1 - t0).count() / double(graph.nodes.size());
}

void recordingOnAndOff() {
  QTemporaryDir dir;
  auto db = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("bench.sqlite")));
  std::printf("recording on the engine's path (execute() only; the store writes on its worker):\n");
  std::printf("%8s %6s %16s %16s %12s\n", "N", "runs", "off us/node", "on us/node", "added us");
  double worstAdded = 0;
  for (const int n : {100, 1000, 10000}) {
    const WorkflowGraph graph = chain(n);
    const long runs = std::max(5L, 200000L / n);
    recordedExecuteUsPerNode(graph, db, true);  // warm-up, and the store opened
    std::vector<double> off;
    std::vector<double> on;
    // Interleaved, so that a change of the machine's load falls on both.
    for (long r = 0; r < runs; ++r) {
      off.push_back(recordedExecuteUsPerNode(graph, db, false));
      on.push_back(recordedExecuteUsPerNode(graph, db, true));
    }
    const double added = median(on) - median(off);
    worstAdded = std::max(worstAdded, added);
    std::printf("%8d %6ld %16.3f %16.3f %12.3f\n", n, runs, median(off), median(on), added);
  }
  std::printf("goal: recording adds <= 2 us per node -> %s\n", verdict(worstAdded <= 2.0));
  db->shutdown();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  constexpr long kNodeRunsPerSize = 300000;
  // --recording: only what recording adds. Otherwise extra chain lengths to
  // look at may follow on the command line.
  if (app.arguments().mid(1) == QStringList{QStringLiteral("--recording")}) {
    recordingOnAndOff();
    return 0;
  }
  std::vector<int> sizes{1000, 10000, 100000};
  for (const QString& arg : app.arguments().mid(1)) sizes.push_back(arg.toInt());

  std::printf("engine_overhead: chain of 1 text node + N-1 If / Else routers\n");
  std::printf("%8s %6s %16s %16s %10s\n", "N", "runs", "total us/node", "execute us/node", "lines/run");
  double perNode1k = 0;
  double perNode100k = 0;
  for (const int n : sizes) {
    if (n < 1) continue;
    const WorkflowGraph graph = chain(n);
    const long runs = std::max(3L, kNodeRunsPerSize / n);
    runOnce(graph);  // warm-up
    std::vector<double> total;
    std::vector<double> execute;
    long lines = 0;
    for (long r = 0; r < runs; ++r) {
      const Timing t = runOnce(graph);
      total.push_back(t.totalUsPerNode);
      execute.push_back(t.executeUsPerNode);
      lines = t.lines;
    }
    const double medianTotal = median(total);
    std::printf("%8d %6ld %16.3f %16.3f %10ld\n", n, runs, medianTotal, median(execute), lines);
    if (n == 1000) perNode1k = medianTotal;
    if (n == 100000) perNode100k = medianTotal;
  }
  std::printf("linearity: per-node cost at 100k / at 1k = %.2f (1.00 = perfectly linear)\n", perNode100k / perNode1k);
  std::printf("goal: < 20 us per node -> %s\n", verdict(perNode100k < 20.0 && perNode1k < 20.0));

  // Repeated runs of the biggest chain must not leave memory behind.
  const WorkflowGraph big = chain(100000);
  std::printf("memory across runs of the 100k chain (VmRSS):\n");
  const long baseline = rssKiB();
  std::printf("  before: %ld KiB\n", baseline);
  long afterFirst = 0;
  long last = 0;
  for (int round = 1; round <= 8; ++round) {
    runOnce(big);
    last = rssKiB();
    if (round == 1) afterFirst = last;
    std::printf("  after run %d: %ld KiB\n", round, last);
  }
  std::printf("growth from run 1 to run 8: %ld KiB\n", last - afterFirst);

  recordingOnAndOff();
  return 0;
}
