// The automation service with 200 active workflows, each with a folder
// watcher, a file watcher and a cron schedule (600 triggers, 200 watched
// folders). Prints the time of a re-arming pass (tear everything down, read
// the active rows, parse them, arm again), the CPU the armed service uses
// while nothing happens, over 10 s, and the delay from a file landing in a
// watched folder to its run starting (the tiny model loaded, as a triggered
// run needs one). Goals: re-arm < 100 ms, idle < 0.5 %, delay p50 < 20 ms.

#include "ai/ai_providers.h"
#include "ai/local_ai_engine.h"
#include "core/service_container.h"
#include "platform/preferences_store.h"
#include "settings/settings_providers.h"
#include "settings/settings_state.h"
#include "storage/app_database.h"
#include "storage/storage_providers.h"
#include "workflow/automation/automation_service.h"
#include "workflow/graph/node_factory.h"
#include "workflow/graph/node_types.h"
#include "workflow/graph/uuid.h"
#include "workflow/graph/workflow_json.h"

#include "await_task.h"  // runs a task to its end outside a coroutine
#include "bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

using namespace vantrell;
using namespace vantrell::bench;

namespace {

constexpr int kWorkflows = 200;
constexpr int kPasses = 20;
constexpr int kIdleSeconds = 10;
constexpr int kLandings = 100;

WorkflowGraph workflow(int i, const QString& folder) {
  WorkflowGraph g;
  g.id = newUuid();
  g.name = QStringLiteral("Automation %1").arg(i);
  const auto add = [&](const QString& type, const nlohmann::ordered_json& data) {
    WorkflowNode node = NodeFactory::createNode(NodePosition{0, 0}, type);
    for (const auto& [key, value] : data.items()) node.data[key] = value;
    g.nodes.insert(node.id, node);
  };
  add(node_types::folderWatcher, {{"path", folder.toStdString()}});
  add(node_types::fileWatcher, {{"path", (folder + "/watched.txt").toStdString()}});
  add(node_types::cronTrigger, {{"cron", "*/5 * * * *"}});
  add(node_types::textInput, nlohmann::ordered_json::object());
  return g;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString root = scratchDir();
  ServiceContainer container;
  auto preferences = std::make_shared<PreferencesStore>(root + "/preferences.ini");
  preferences->setString(settings_keys::modelPath, QStringLiteral(VANTRELL_TINY_MARKER_PATH));
  preferences->setInt(settings_keys::contextWindow, 256);
  container.preset(settingsPreferencesProvider, preferences);
  auto db = std::make_shared<AppDatabase>(root + "/store.sqlite");
  container.preset(dbProvider, db);

  for (int i = 0; i < kWorkflows; ++i) {
    const QString folder = root + QStringLiteral("/watched-%1").arg(i);
    QDir().mkpath(folder);
    const WorkflowGraph g = workflow(i, folder);
    test::awaitTask(db->saveWorkflow(SavedWorkflow{g.id, g.name, toJsonText(g), true, QDateTime::currentDateTime()}));
  }

  AutomationService service(db, &container);
  test::awaitTask(service.syncActiveWorkflows());  // first pass: opens nothing new afterwards
  std::printf("armed: %lld watches, %lld schedules over %d active workflows\n",
              static_cast<long long>(service.armedWatchKeys().size()),
              static_cast<long long>(service.armedScheduleKeys().size()), kWorkflows);

  // Wall time is what a user waits; CPU time (all threads of the process,
  // the store's worker included) is what the pass costs on a busy machine.
  std::vector<double> ms;
  std::vector<double> cpuMs;
  for (int i = 0; i < kPasses; ++i) {
    const double cpuStart = cpuSeconds();
    const auto start = Clock::now();
    test::awaitTask(service.syncActiveWorkflows());
    ms.push_back(millisecondsSince(start));
    cpuMs.push_back((cpuSeconds() - cpuStart) * 1000.0);
  }
  const double wallMedian = median(ms);
  std::printf("re-arm pass (%d passes): median %.2f ms wall (max %.2f), median %.2f ms CPU; goal < 100 ms: %.2fx the goal\n",
              kPasses, wallMedian, percentile(ms, 1.0), median(cpuMs), wallMedian / 100.0);

  const double cpuBefore = cpuSeconds();
  const auto wallBefore = Clock::now();
  QTimer::singleShot(kIdleSeconds * 1000, Qt::PreciseTimer, &app, &QCoreApplication::quit);
  app.exec();
  const double wall = secondsSince(wallBefore);
  const double cpu = cpuSeconds() - cpuBefore;
  std::printf("idle armed service over %.1f s: %.3f s CPU = %.4f %% of one core (goal < 0.5 %%)\n", wall, cpu,
              100.0 * cpu / wall);

  // From the file's creation to the run's start, one landing at a time, in
  // folders spread over the armed workflows.
  test::awaitTask(container.read(aiEngineProvider)->future());
  std::optional<Clock::time_point> startedAt;
  QObject::connect(&service, &AutomationService::runStarted, &app, [&] {
    if (!startedAt) startedAt = Clock::now();
  });
  std::vector<double> delays;
  for (int i = 0; i < kLandings; ++i) {
    startedAt.reset();
    const QString path = root + QStringLiteral("/watched-%1/landing-%2.txt").arg((i * 7) % kWorkflows).arg(i);
    const auto landed = Clock::now();
    QFile(path).open(QIODevice::WriteOnly);
    while (!startedAt) app.processEvents(QEventLoop::WaitForMoreEvents);
    delays.push_back(std::chrono::duration<double, std::milli>(*startedAt - landed).count());
    // Let the run end before the next landing.
    QTimer::singleShot(20, &app, &QCoreApplication::quit);
    app.exec();
  }
  std::printf("file landing -> run started (%d landings): p50 %.2f ms, p90 %.2f ms, max %.2f ms; goal p50 < 20 ms\n",
              kLandings, median(delays), percentile(delays, 0.9), percentile(delays, 1.0));
  return 0;
}
