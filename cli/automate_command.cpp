/*
 * Arms the stored workflows' triggers from the command line, or prints what their last arming
 * recorded. For a run, automateCommand makes the container and enters the event loop, where
 * startAutomation works as a coroutine: preferences first, then the runner claim, then the
 * triggers, and last the wait for the model. A failure there ends the loop with its status, which
 * the command returns after the teardown. The status path reads the database and looks up the
 * lock's holder without claiming it.
 */
#include "automate_command.h"

#include "command_line.h"

#include "ai/ai_providers.h"
#include "ai/local_ai_engine.h"
#include "core/app_error.h"
#include "core/service_container.h"
#include "platform/preferences_store.h"
#include "platform/runner_lock.h"
#include "platform/termination_signals.h"
#include "settings/settings_providers.h"
#include "storage/app_database.h"
#include "storage/storage_providers.h"
#include "workflow/automation/automation_providers.h"
#include "workflow/automation/automation_service.h"

#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <memory>

#include <qcoro/qcorotask.h>

namespace vantrell::cli {

const char kAutomateUsage[] =
    "Usage: vantrell-cli automate [--status]\n"
    "\n"
    "automate  Arms the triggers of every workflow marked active in the\n"
    "          application's store (vantrell_studio.sqlite in the documents\n"
    "          folder) exactly as the desktop does, and keeps them armed until\n"
    "          interrupted (Ctrl+C or SIGTERM). Each line of each triggered run is\n"
    "          stored in the run log, where the execution dashboard shows it, and\n"
    "          printed as \"<workflow id> <line>\" (error lines as\n"
    "          \"<workflow id> ERROR <line>\"). The language model of the stored\n"
    "          settings loads while the triggers are armed; events that come\n"
    "          meanwhile run once it has loaded.\n"
    "          One process runs the automation of a store: while the desktop\n"
    "          (or another automate) runs it, automate refuses to start.\n"
    "\n"
    "--status  Prints whether and where the automation runs, and for each\n"
    "          trigger of its last arming: its workflow, node, kind, since when\n"
    "          it is armed, when it last fired, how many runs it started and its\n"
    "          last error. Reads the store only; works while the automation runs.\n"
    "\n"
    "Exit status: 0 after an interrupt (or the status printed); 1 the model or\n"
    "the store could not be loaded; 2 bad arguments, or the automation already\n"
    "runs in another process.\n";

namespace {

// A missing time prints as a dash, so its tab-separated column is never blank.
QString timeText(const QDateTime& at) {
  return at.isValid() ? at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("-");
}

QCoro::Task<int> printStatus() {
  QTextStream out(stdout);
  auto db = std::make_shared<AppDatabase>();
  QList<TriggerHealth> rows;
  try {
    auto reading = db->getTriggerHealth();
    rows = co_await std::move(reading);
  } catch (const std::exception& e) {
    QTextStream(stderr) << "vantrell-cli: the store could not be read: " << errorText(e) << Qt::endl;
    co_return 1;
  }
  auto closing = db->close();
  co_await std::move(closing);
  // The lock decides whether the automation counts as running, not the rows: these outlast the
  // process that wrote them and are printed in both cases.
  if (const auto pid = RunnerLock::holder(AutomationService::lockPathFor(db->path())))
    out << "Automation is running in process " << *pid << "." << Qt::endl;
  else
    out << "Automation is not running; the figures are those of its last run." << Qt::endl;
  if (rows.isEmpty()) {
    out << "No triggers recorded." << Qt::endl;
    co_return 0;
  }
  out << "WORKFLOW\tNODE\tKIND\tARMED SINCE\tLAST FIRED\tRUNS\tLAST ERROR" << Qt::endl;
  for (const TriggerHealth& row : rows) {
    // Name "Mail" with id "7" shows as "Mail (7)"; without a name the id stands alone. Both go
    // into one arg() call, so a "%2" inside a name is not taken for the placeholder.
    const QString workflow =
        row.workflowName.isEmpty() ? row.workflowId : QStringLiteral("%1 (%2)").arg(row.workflowName, row.workflowId);
    out << workflow << '\t' << row.nodeId << '\t' << row.kind << '\t' << timeText(row.armedAt) << '\t'
        << timeText(row.lastFiredAt) << '\t' << row.runsStarted << '\t' << row.lastError << Qt::endl;
  }
  co_return 0;
}

QCoro::Task<void> startAutomation(QCoreApplication* app, ServiceContainer* container) {
  QTextStream out(stdout);
  QTextStream err(stderr);
  try {
    auto opening = PreferencesStore::open();
    std::shared_ptr<PreferencesStore> preferences = co_await std::move(opening);
    // Both providers share the one opened store, preset before the first read from the container
    // below, so that what is built there can find it.
    container->preset(settingsPreferencesProvider, preferences);
    container->preset(onboardingPreferencesProvider, preferences);
  } catch (const std::exception& e) {
    err << "vantrell-cli: the settings could not be read: " << errorText(e) << Qt::endl;
    app->exit(1);
    co_return;
  }

  std::shared_ptr<AutomationService> service;
  try {
    service = container->read(automationServiceProvider);
    // Claimed before anything is armed, since two processes armed on one store could each start a
    // run for the same event. A refusal exits with kBadArguments, the 2 that the usage text
    // promises for this case.
    if (!service->claimRunner()) {
      err << "vantrell-cli: " << AutomationService::runningElsewhereText(service->runnerElsewhere()) << Qt::endl;
      app->exit(kBadArguments);
      co_return;
    }
  } catch (const std::exception& e) {
    err << "vantrell-cli: the automation could not start: " << errorText(e) << Qt::endl;
    app->exit(1);
    co_return;
  }
  // Set before arming, so that the lines of the earliest runs are printed too. The callback makes
  // its own stream because it is still called after this coroutine, and with it the local `out`,
  // has ended.
  service->setRunLineObserver([](const QString& workflowId, const QString& message, bool isError) {
    QTextStream line(stdout);
    line << workflowId << (isError ? " ERROR " : " ") << message << Qt::endl;
  });
  // The model loads while the triggers are armed; their events wait for it.
  auto engine = container->read(aiEngineProvider);
  try {
    auto arming = service->syncActiveWorkflows();
    co_await std::move(arming);
  } catch (const std::exception& e) {
    err << "vantrell-cli: the active workflows could not be read: " << errorText(e) << Qt::endl;
    app->exit(1);
    co_return;
  }
  // Two watches, one schedule and no mail trigger print as 3. Zero is no error: the process goes
  // on waiting.
  const int armed = int(service->armedWatchKeys().size() + service->armedScheduleKeys().size() +
                        service->armedMailKeys().size());
  out << "vantrell-cli: " << armed << " trigger(s) armed; waiting for events (Ctrl+C ends)" << Qt::endl;

  // Waited for only to notice a failure, which ends the loop although triggers are already armed;
  // automateCommand then takes them down. On success the coroutine simply ends and the loop keeps
  // the program alive.
  try {
    auto loading = engine->future();
    co_await std::move(loading);
  } catch (const std::exception& e) {
    err << "vantrell-cli: the language model could not be loaded: " << errorText(e) << Qt::endl;
    app->exit(1);
    co_return;
  }
}

}  // namespace

int automateCommand(QCoreApplication& app, const QStringList& args) {
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  const QCommandLineOption status(QStringLiteral("status"));
  QCommandLineParser parser;
  try {
    readArguments(parser, {help, status}, args);
  } catch (const AppError& e) {
    return badArguments(e.message(), kAutomateUsage);
  }
  // Each option counts only as the sole argument: "--status --help" passes both tests by and is
  // refused below with status 2.
  if (parser.isSet(help) && args.size() == 1) {
    QTextStream(stdout) << kAutomateUsage;
    return 0;
  }
  if (parser.isSet(status) && args.size() == 1) return execInLoop(app, [] { return printStatus(); });
  if (!args.isEmpty()) return badArguments(QStringLiteral("automate takes no arguments but --status"), kAutomateUsage);
  // SIGINT and SIGTERM end the loop, so the store and the log are closed in order.
  auto* stop = new TerminationSignals({SIGINT, SIGTERM}, &app);
  QObject::connect(stop, &TerminationSignals::received, &app, [&app] { app.exit(0); });
  auto container = std::make_unique<ServiceContainer>();
  // Started from inside the loop because app->exit does nothing before exec runs, so an early
  // failure would otherwise be lost. The lambda borrows the container; this function keeps
  // ownership until the teardown.
  QTimer::singleShot(0, &app, [&app, c = container.get()] { startAutomation(&app, c); });
  const int exitStatus = app.exec();
  // Triggers end first (and with them the runner lock), then the container's
  // release closes the store after writing every queued log row.
  container->invalidate(automationServiceProvider);
  container.reset();
  return exitStatus;
}

}  // namespace vantrell::cli
