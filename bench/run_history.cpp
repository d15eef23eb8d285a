// The editor's recorded runs with a store of 50 workflows × 200 runs, on the
// real editor screen offscreen. Prints the time from asking for a workflow's
// runs to its 200-row panel painted, and from choosing a run of 300 nodes to
// its snapshot painted on the canvas with every card marked (goals < 100 ms
// each; medians of several openings).

#include "core/service_container.h"
#include "storage/app_database.h"
#include "storage/run_records.h"
#include "ui/editor/canvas_scene.h"
#include "ui/editor/canvas_view.h"
#include "ui/editor/run_history_panel.h"
#include "ui/editor/run_list_model.h"
#include "ui/editor/run_snapshot_view.h"
#include "ui/editor/workflow_canvas.h"
#include "workflow/editor/run_browser.h"
#include "workflow/editor/workflow_notifier.h"
#include "workflow/editor/workflow_providers.h"
#include "workflow/graph/node_factory.h"
#include "workflow/graph/node_types.h"
#include "workflow/graph/workflow_json.h"

#include "screen_bench.h"

#include <QElapsedTimer>

#include <cstdio>
#include <vector>

using namespace vantrell;
using namespace vantrell::bench;

namespace {

constexpr int kWorkflows = 50;
constexpr int kRunsEach = 200;
constexpr int kBigNodes = 300;

// A text node and a chain of routers, laid out in rows.
WorkflowGraph chain(const QString& id, int nodeCount) {
  WorkflowGraph graph;
  graph.id = id;
  graph.name = QStringLiteral("History %1").arg(id);
  WorkflowNode first = NodeFactory::createNode({0, 0}, node_types::textInput);
  first.data["text"] = "Order Value: 42.50 due";
  QString previousNode = first.id;
  QString previousPort = first.id + QStringLiteral("_out_text");
  graph.nodes.insert(first.id, first);
  for (int i = 1; i < nodeCount; ++i) {
    const WorkflowNode router =
        NodeFactory::createNode({double(i % 20) * 340.0, double(i / 20) * 260.0}, node_types::conditionRouter);
    Edge edge{.id = QStringLiteral("e%1").arg(i),
              .sourceNodeId = previousNode,
              .sourcePortId = previousPort,
              .targetNodeId = router.id,
              .targetPortId = router.id + QStringLiteral("_in_data")};
    graph.nodes.insert(router.id, router);
    graph.edges.insert(edge.id, edge);
    previousNode = router.id;
    previousPort = router.id + QStringLiteral("_out_true");
  }
  return graph;
}

RecordedValue value(const QString& port, const QString& text) {
  const QString json = QStringLiteral("\"%1\"").arg(text);
  const qint64 bytes = json.toUtf8().size();
  return {.port = port, .text = json, .fullBytes = bytes, .storedBytes = bytes};
}

// One run of the graph as the recorder writes it: every node succeeded.
void writeRun(StoreConnection& c, const WorkflowGraph& graph, const QString& snapshot, const QString& runId,
              const QDateTime& at) {
  RecordedRun run;
  run.id = runId;
  run.workflowId = graph.id;
  run.workflowName = graph.name;
  run.snapshotJson = snapshot;
  run.startedAt = at;
  run_records::writeStart(c, run);
  int seq = 0;
  for (const auto& [id, node] : graph.nodes) {
    RecordedNode n;
    n.seq = seq++;
    n.nodeId = node.id;
    n.nodeType = node.type;
    n.nodeName = node.name;
    n.settingsJson = QString::fromStdString(node.data.dump());
    n.startedAt = at;
    n.durationUs = 120;
    for (const Port& port : node.inputs) n.inputs.append(value(port.id, QStringLiteral("Order Value: 42.50 due")));
    for (const Port& port : node.outputs) n.outputs.append(value(port.id, QStringLiteral("Order Value: 42.50 due")));
    run_records::writeNode(c, runId, n);
  }
  run_records::writeEnd(c, runId, at.addMSecs(40), true, QString(), RunRetention{});
}

template <typename Done>
void spinUntil(Done done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

int main(int argc, char** argv) {
  ScreenBench bench(argc, argv);
  ServiceContainer& container = bench.container;
  auto db = bench.presetStore();

  // The store: 50 workflows of 3 nodes with 200 runs each; the first
  // workflow's newest run is of its 300-node version.
  QElapsedTimer filling;
  filling.start();
  const QDateTime base = QDateTime::currentDateTime().addDays(-1);
  std::vector<WorkflowGraph> graphs;
  for (int w = 0; w < kWorkflows; ++w) graphs.push_back(chain(QStringLiteral("wf-%1").arg(w), 3));
  for (int w = 0; w < kWorkflows; ++w) {
    const WorkflowGraph graph = graphs[w];
    const QString snapshot = toJsonText(graph);
    db->queueStep([graph, snapshot, base, w](StoreConnection& c) {
      for (int r = 0; r < kRunsEach; ++r)
        writeRun(c, graph, snapshot, QStringLiteral("run-%1-%2").arg(w).arg(r), base.addSecs(r * 60 + w));
    });
  }
  const WorkflowGraph big = chain(QStringLiteral("wf-0"), kBigNodes);
  const QString bigRun = QStringLiteral("run-0-big");
  db->queueStep([big, base, bigRun](StoreConnection& c) {
    writeRun(c, big, toJsonText(big), bigRun, base.addSecs(kRunsEach * 60 + 5));
  });
  awaitOrExit(db->flush());
  std::printf("store: %d workflows x %d runs written in %.1f s\n", kWorkflows, kRunsEach, msSince(filling) / 1000.0);

  auto editor = container.read(workflowProvider);
  auto browser = container.read(runBrowserProvider);
  auto* screen = new WorkflowCanvas(container);
  screen->resize(1400, 860);
  screen->show();
  editor->loadWorkflow(big);
  QCoreApplication::processEvents();

  // 1. The panel: from asking for the runs to the 200 rows painted.
  std::vector<double> panel;
  for (int i = 0; i < 7; ++i) {
    browser->close();
    browser->openFor(QStringLiteral("wf-1"));  // another workflow in between: the next opening reads afresh
    spinUntil([&] { return !browser->state().listing; });
    browser->close();
    QCoreApplication::processEvents();
    QElapsedTimer t;
    t.start();
    auto opening = browser->openFor(big.id);
    spinUntil([&] { return !browser->state().listing && screen->runsPanel()->model()->rowCount() == kRunsEach + 0; });
    screen->runsPanel()->repaint();
    panel.push_back(msSince(t));
  }
  // The big run is the newest of wf-0's 201: retention keeps 200.
  std::printf("runs panel: %d rows\n", screen->runsPanel()->model()->rowCount());

  // 2. One run of 300 nodes: from the choice to its snapshot painted.
  std::vector<double> shown;
  std::vector<double> read;
  for (int i = 0; i < 5; ++i) {
    browser->backToEditing();
    QCoreApplication::processEvents();
    QElapsedTimer t;
    t.start();
    auto choosing = browser->choose(bigRun);
    spinUntil([&] {
      return screen->isSnapshotShown() && screen->snapshotView()->canvasScene()->cards().size() == kBigNodes;
    });
    screen->snapshotView()->viewport()->repaint();
    shown.push_back(msSince(t));
  }

  // Its parts: reading the run alone (a browser no screen draws), and the
  // peer: the editor loading the same 300-node workflow for editing.
  RunBrowser solo(db);
  for (int i = 0; i < 5; ++i) {
    QElapsedTimer t;
    t.start();
    awaitOrExit(solo.choose(bigRun));
    read.push_back(msSince(t));
  }
  browser->close();
  QCoreApplication::processEvents();
  std::vector<double> editing;
  for (int i = 0; i < 5; ++i) {
    editor->loadWorkflow(graphs[1]);
    QCoreApplication::processEvents();
    QElapsedTimer t;
    t.start();
    editor->loadWorkflow(big);
    screen->view()->viewport()->repaint();
    editing.push_back(msSince(t));
  }

  const double panelMs = median(panel);
  const double shownMs = median(shown);
  std::printf("opening the 200-run panel: median %.1f ms (goal < 100 ms: %s)\n", panelMs, verdict(panelMs < 100.0));
  std::printf("showing one run of %d nodes: median %.1f ms (goal < 100 ms: %s)\n", kBigNodes, shownMs,
              verdict(shownMs < 100.0));
  std::printf("  of which reading the run (store + snapshot): median %.1f ms\n", median(read));
  std::printf("  peer: the editor loading the same workflow: median %.1f ms (ratio %.2f)\n", median(editing),
              shownMs / median(editing));
  delete screen;
  container.dispose();
  return 0;
}
