// Records runs of a 20-node workflow back to back until it is killed (or has
// run the number asked for), saying "recorded N" once the Nth run is in the
// store. The crash test kills it there, while the next runs are written.
#include "storage/app_database.h"
#include "workflow/engine/execution_engine.h"
#include "workflow/graph/node_factory.h"
#include "workflow/graph/node_types.h"
#include "workflow/runlog/log_service.h"
#include "workflow/runlog/run_log_observer.h"


#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <memory>

using namespace vantrell;

namespace {

WorkflowGraph chain(int length) {
  WorkflowGraph graph;
  graph.id = QStringLiteral("wf-burst");
  graph.name = QStringLiteral("Burst");
  QString previous;
  for (int i = 0; i < length; ++i) {
    WorkflowNode node = NodeFactory::createNode(NodePosition{0, 0}, i == 0 ? node_types::textInput
                                                                          : node_types::regexExtractor);
    if (i == 0) node.data["text"] = std::string(4096, 'z') + " Value: 7";
    if (i > 0) node.data["pattern"] = ".+";
    if (!previous.isEmpty()) {
      Edge e;
      e.id = QStringLiteral("e%1").arg(i);
      e.sourceNodeId = previous;
      e.sourcePortId = previous + (i == 1 ? QStringLiteral("_out_text") : QStringLiteral("_out_val"));
      e.targetNodeId = node.id;
      e.targetPortId = node.id + QStringLiteral("_in_txt");
      graph.edges.insert(e.id, e);
    }
    previous = node.id;
    graph.nodes.insert(node.id, node);
  }
  return graph;
}

QCoro::Task<void> burst(int count) {
  auto db = std::make_shared<AppDatabase>();
  auto log = std::make_shared<LogService>(db);
  const WorkflowGraph graph = chain(20);
  QTextStream out(stdout);
  for (int i = 1; count <= 0 || i <= count * 1000; ++i) {
    auto engine = std::make_shared<ExecutionEngine>(graph, RunOptions{.observer = logAndRecordRun(log, RunRecordStart{.graph = graph}, false)});
    auto running = engine->execute();
    co_await std::move(running);
    if (i <= count) {
      auto flushing = db->flush();
      co_await std::move(flushing);
      out << "recorded " << i << Qt::endl;
    }
  }
  QCoreApplication::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 0;
  QTimer::singleShot(0, &app, [count] { burst(count); });
  return app.exec();
}
