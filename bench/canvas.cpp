// The workflow editor's canvas with a large workflow: 300 nodes (every node
// type in turn, on a grid) and 400 edges, shown in a 1200 × 800 screen
// rendered offscreen. Prints
// - a full repaint of the visible area at 1.0× and at 0.2× (most of the
//   workflow in view), p95 over repeated repaints; goal < 16 ms each;
// - one drag-move step of the card with the most edges: the editor update,
//   the items brought to the new state and the repaint of what changed,
//   p95; goal < 8 ms;
// - loading the workflow into the shown screen up to its first paint,
//   worst of several loads; goal < 300 ms.
// Also, for the record, the first repaint after a zoom change (the cards
// draw their cached pictures anew at the new scale).

#include "core/service_container.h"
#include "ui/editor/canvas_scene.h"
#include "ui/editor/canvas_view.h"
#include "ui/editor/edge_item.h"
#include "ui/editor/node_card_item.h"
#include "ui/editor/workflow_canvas.h"
#include "workflow/editor/workflow_history.h"
#include "workflow/editor/workflow_notifier.h"
#include "workflow/editor/workflow_providers.h"
#include "workflow/graph/node_factory.h"
#include "workflow/graph/uuid.h"

#include "screen_bench.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <random>
#include <time.h>
#include <vector>

using namespace vantrell;
using namespace vantrell::bench;

namespace {

constexpr int kNodes = 300;
constexpr int kEdges = 400;
constexpr int kColumns = 20;
constexpr double kColumnStep = 360.0;
constexpr double kRowStep = 250.0;
constexpr int kRepaints = 120;
constexpr int kDragSteps = 300;
constexpr int kLoads = 8;
constexpr int kPaintBoundMs = 2000;

// Every type in turn on a grid; edges from earlier to later nodes (so no
// cycle), mostly to a near neighbour, each input taking one edge while free
// inputs remain.
WorkflowGraph bigWorkflow() {
  WorkflowGraph g;
  g.id = newUuid();
  g.name = QStringLiteral("Canvas benchmark");
  const QList<NodeTypeDescriptor>& catalog = NodeFactory::catalog();
  std::vector<WorkflowNode> nodes;
  for (int i = 0; i < kNodes; ++i) {
    const NodePosition at{100.0 + (i % kColumns) * kColumnStep, 100.0 + (i / kColumns) * kRowStep};
    nodes.push_back(NodeFactory::createNode(at, catalog[i % catalog.size()].type));
    g.nodes.insert(nodes.back().id, nodes.back());
  }
  std::mt19937 random(42);
  struct Input {
    int node;
    int port;
  };
  std::vector<Input> inputs;
  for (int i = 1; i < kNodes; ++i)
    for (int p = 0; p < nodes[static_cast<size_t>(i)].inputs.size(); ++p) inputs.push_back({i, p});
  std::shuffle(inputs.begin(), inputs.end(), random);
  for (int e = 0; e < kEdges; ++e) {
    const Input target = inputs[static_cast<size_t>(e) % inputs.size()];
    int source = -1;
    for (int tries = 0; tries < 50 && source < 0; ++tries) {
      const int back = 1 + static_cast<int>(random() % (tries < 40 ? 3 : 60));
      const int candidate = target.node - back;
      if (candidate >= 0 && !nodes[static_cast<size_t>(candidate)].outputs.isEmpty()) source = candidate;
    }
    if (source < 0) continue;
    const WorkflowNode& from = nodes[static_cast<size_t>(source)];
    const WorkflowNode& to = nodes[static_cast<size_t>(target.node)];
    const Edge edge{newUuid(), from.id, from.outputs[static_cast<int>(random() % from.outputs.size())].id, to.id,
                    to.inputs[target.port].id};
    g.edges.insert(edge.id, edge);
  }
  return g;
}

// One measured piece of work: wall and CPU milliseconds.
struct Sample {
  std::vector<double> wall;
  std::vector<double> cpu;
};

double repaintMs(QWidget* viewport, Sample* sample = nullptr) {
  const double cpu = threadCpuMs();
  QElapsedTimer t;
  t.start();
  viewport->repaint();
  const double wall = static_cast<double>(t.nsecsElapsed()) / 1e6;
  if (sample) {
    sample->wall.push_back(wall);
    sample->cpu.push_back(threadCpuMs() - cpu);
  }
  return wall;
}

}  // namespace

int main(int argc, char** argv) {
  ScreenBench bench(argc, argv);
  ServiceContainer& container = bench.container;
  bench.presetStore();
  auto editor = container.read(workflowProvider);
  auto history = container.read(workflowHistoryProvider);

  auto* screen = new WorkflowCanvas(container);
  screen->resize(1200, 800);
  screen->show();
  QCoreApplication::processEvents();
  CanvasView* view = screen->view();
  QWidget* viewport = view->viewport();
  PaintCounter counter;
  viewport->installEventFilter(&counter);

  const WorkflowGraph graph = bigWorkflow();
  std::printf("workflow: %lld nodes of %lld types, %lld edges\n", static_cast<long long>(graph.nodes.size()),
              static_cast<long long>(NodeFactory::catalog().size()), static_cast<long long>(graph.edges.size()));

  // --- loading into the shown screen, up to the first paint
  std::vector<double> loads;
  for (int i = 0; i < kLoads; ++i) {
    WorkflowGraph copy = graph;
    copy.id = newUuid();  // another workflow each time: every item is built anew
    const int before = counter.paints;
    QElapsedTimer t;
    t.start();
    editor->loadWorkflow(copy);
    viewport->update();
    loads.push_back(untilPainted(counter, before, t, kPaintBoundMs));
  }
  const double loadWorst = worst(loads);
  std::printf(
      "load into the shown screen (%d loads, to the first paint): median %.1f ms, worst %.1f ms; goal < 300 ms: %s\n",
      kLoads, median(loads), loadWorst, verdict(loadWorst < 300.0));

  // --- full repaints of the visible area
  const auto repaints = [&](double zoom, const QPointF& origin, const char* label) {
    view->setView(zoom, origin);
    const double cold = repaintMs(viewport);
    Sample sample;
    for (int i = 0; i < kRepaints; ++i) repaintMs(viewport, &sample);
    const double p95 = percentile(sample.wall, 0.95);
    int shown = 0;
    int edgesShown = 0;
    const QRectF area = view->mapToScene(viewport->rect()).boundingRect();
    for (NodeCardItem* card : view->canvasScene()->cards())
      if (area.intersects(card->mapRectToScene(card->cardRect()))) ++shown;
    // What the edges cost: the same repaints with the edge layer hidden.
    QList<QGraphicsItem*> edges;
    for (QGraphicsItem* item : view->canvasScene()->items())
      if (item->type() == EdgeItem::Type && item->isVisible()) edges.append(item);
    for (QGraphicsItem* item : edges) edgesShown += area.intersects(item->sceneBoundingRect());
    for (QGraphicsItem* item : edges) item->setVisible(false);
    std::vector<double> bare;
    for (int i = 0; i < kRepaints / 2; ++i) bare.push_back(repaintMs(viewport));
    for (QGraphicsItem* item : edges) item->setVisible(true);
    std::printf(
        "full repaint at %s (%d x %d viewport, %d cards and %d edges in view): median %.2f ms, p95 %.2f ms (CPU p95 "
        "%.2f ms; first after the zoom change %.2f ms; without the edges p95 %.2f ms); goal p95 < 16 ms: %s\n",
        label, viewport->width(), viewport->height(), shown, edgesShown, median(sample.wall), p95,
        percentile(sample.cpu, 0.95), cold, percentile(bare, 0.95), verdict(p95 < 16.0));
  };
  repaints(1.0, QPointF(2400, 1200), "1.0x");
  repaints(0.2, QPointF(0, 0), "0.2x");

  // --- one drag-move step of the card with the most edges, in view at 1.0×
  QString busiest;
  int most = -1;
  for (const auto& [id, node] : editor->state().graph.nodes) {
    int count = 0;
    for (const auto& [edgeId, edge] : editor->state().graph.edges)
      count += (edge.sourceNodeId == id) + (edge.targetNodeId == id);
    if (count > most) {
      most = count;
      busiest = id;
    }
  }
  const NodePosition start = editor->state().graph.nodes.find(busiest)->position;
  view->setView(1.0, QPointF(start.x - 400, start.y - 250));
  viewport->repaint();
  editor->selectNode(busiest);
  QCoreApplication::processEvents();
  history->beginMove(busiest);
  Sample steps;
  std::vector<double> updates;
  for (int i = 1; i <= kDragSteps; ++i) {
    const int before = counter.paints;
    const double cpu = threadCpuMs();
    QElapsedTimer t;
    t.start();
    // A pointer path back and forth, a few units per move.
    const double dx = 3.0 * ((i % 80) < 40 ? (i % 40) : 40 - (i % 40));
    history->moveNode(busiest, NodePosition{start.x + dx, start.y + dx / 2});
    updates.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    steps.wall.push_back(untilPainted(counter, before, t, kPaintBoundMs));
    steps.cpu.push_back(threadCpuMs() - cpu);
  }
  history->endMove();
  const double stepP95 = percentile(steps.wall, 0.95);
  std::printf(
      "drag-move step of a card with %d edges (%d steps): p50 %.2f ms, p95 %.2f ms (CPU p95 %.2f ms; editor and items "
      "before the paint p95 %.2f ms); goal p95 < 8 ms: %s\n",
      most, kDragSteps, median(steps.wall), stepP95, percentile(steps.cpu, 0.95), percentile(updates, 0.95),
      verdict(stepP95 < 8.0));

  delete screen;
  return 0;
}
