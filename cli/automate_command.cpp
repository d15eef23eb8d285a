#include "automate_command.h"

#include "command_line.h"
#include "service_manager.h"

#include "ai/ai_providers.h"
#include "ai/local_ai_engine.h"
#include "core/app_error.h"
#include "core/detach.h"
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
#include <utility>

#include <qcoro/qcorotask.h>

namespace vantrell::cli {

const char kAutomateUsage[] =
    "Usage: vantrell-cli automate [--wait-for-lock | --status]\n"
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
    "          (or another automate) runs it, automate refuses to start\n"
    "          (or waits for it, see --wait-for-lock).\n"
    "\n"
    "--wait-for-lock  While the desktop or another automate runs the\n"
    "          automation, waits, and takes it over once that one ends.\n"
    "          The user service vantrell-automate.service runs automate so.\n"
    "\n"
    "--status  Prints whether and where the automation runs, and for each\n"
    "          trigger of its last arming: its workflow, node, kind, since when\n"
    "          it is armed, when it last fired, how many runs it started and its\n"
    "          last error. Reads the store only; works while the automation runs.\n"
    "\n"
    "Run by systemd, its lines reach the journal with their priorities (error\n"
    "lines as errors), and it tells the service manager when it is ready and\n"
    "what it does: the unit's status line reads like \"2 trigger(s) armed, 5\n"
    "run(s) started, last fired <time>\".\n"
    "\n"
    "Exit status: 0 after an interrupt (or the status printed); 1 the model or\n"
    "the store could not be loaded; 2 bad arguments, or the automation already\n"
    "runs in another process (without --wait-for-lock).\n";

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
    writeLog(stderr, LogPriority::Error, QStringLiteral("vantrell-cli: the store could not be read: ") + errorText(e));
    co_return 1;
  }
  auto closing = db->close();
  co_await std::move(closing);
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
    const QString workflow =
        row.workflowName.isEmpty() ? row.workflowId : QStringLiteral("%1 (%2)").arg(row.workflowName, row.workflowId);
    out << workflow << '\t' << row.nodeId << '\t' << row.kind << '\t' << timeText(row.armedAt) << '\t'
        << timeText(row.lastFiredAt) << '\t' << row.runsStarted << '\t' << row.lastError << Qt::endl;
  }
  co_return 0;
}

// One line for the service manager's status: what the automation does now,
// from the same records `--status` prints per trigger.
QString statusSummary(const QList<TriggerHealth>& rows) {
  int armed = 0;
  int failing = 0;
  qint64 runs = 0;
  QDateTime lastFired;
  for (const TriggerHealth& row : rows) {
    if (row.armedAt.isValid()) ++armed;
    if (!row.lastError.isEmpty()) ++failing;
    runs += row.runsStarted;
    if (row.lastFiredAt.isValid() && (!lastFired.isValid() || row.lastFiredAt > lastFired)) lastFired = row.lastFiredAt;
  }
  QString text = QStringLiteral("%1 trigger(s) armed, %2 run(s) started, last fired %3")
                     .arg(armed)
                     .arg(runs)
                     .arg(lastFired.isValid() ? timeText(lastFired) : QStringLiteral("never"));
  if (failing > 0) text += QStringLiteral(", %1 with an error").arg(failing);
  return text;
}

// Tells the service manager (when there is one) the status, once per change.
class StatusNotifier {
 public:
  void tell(const QString& status) {
    if (status == m_told) return;
    m_told = status;
    QByteArray state = "STATUS=" + status.toUtf8();
    if (!m_ready) state.prepend("READY=1\n");
    m_ready = notifyServiceManager(state) || m_ready;
  }

 private:
  QString m_told;
  bool m_ready = false;
};

QCoro::Task<void> armAndLoad(QCoreApplication* app, ServiceContainer* container,
                             std::shared_ptr<AutomationService> service, std::shared_ptr<StatusNotifier> notifier) {
  service->setRunLineObserver([](const QString& workflowId, const QString& message, bool isError) {
    writeLog(stdout, isError ? LogPriority::Error : LogPriority::Info,
             workflowId + (isError ? QStringLiteral(" ERROR ") : QStringLiteral(" ")) + message);
  });
  QObject::connect(service.get(), &AutomationService::healthChanged, app,
                   [notifier, weak = std::weak_ptr<AutomationService>(service)] {
                     if (auto s = weak.lock()) notifier->tell(statusSummary(s->triggerHealth()));
                   });
  // The model loads while the triggers are armed; their events wait for it.
  auto engine = container->read(aiEngineProvider);
  try {
    auto arming = service->syncActiveWorkflows();
    co_await std::move(arming);
  } catch (const std::exception& e) {
    writeLog(stderr, LogPriority::Error,
             QStringLiteral("vantrell-cli: the active workflows could not be read: ") + errorText(e));
    app->exit(1);
    co_return;
  }
  const int armed = int(service->armedWatchKeys().size() + service->armedScheduleKeys().size() +
                        service->armedMailKeys().size());
  writeLog(stdout, LogPriority::Info,
           QStringLiteral("vantrell-cli: %1 trigger(s) armed; waiting for events (Ctrl+C ends)").arg(armed));
  notifier->tell(statusSummary(service->triggerHealth()));
  // The container alone keeps the service, so that its end at exit closes
  // the triggers and the lock in order, even while the model still loads.
  service.reset();

  try {
    auto loading = engine->future();
    co_await std::move(loading);
  } catch (const std::exception& e) {
    writeLog(stderr, LogPriority::Error,
             QStringLiteral("vantrell-cli: the language model could not be loaded: ") + errorText(e));
    app->exit(1);
    co_return;
  }
}

// How often a waiting automate tries the lock. The kernel drops it the moment
// its holder ends, so this only bounds how late the take-over comes.
constexpr int kLockRetryMs = 1000;

QCoro::Task<void> startAutomation(QCoreApplication* app, ServiceContainer* container, bool waitForLock) {
  try {
    auto opening = PreferencesStore::open();
    std::shared_ptr<PreferencesStore> preferences = co_await std::move(opening);
    container->preset(settingsPreferencesProvider, preferences);
    container->preset(onboardingPreferencesProvider, preferences);
  } catch (const std::exception& e) {
    writeLog(stderr, LogPriority::Error, QStringLiteral("vantrell-cli: the settings could not be read: ") + errorText(e));
    app->exit(1);
    co_return;
  }

  auto notifier = std::make_shared<StatusNotifier>();
  std::shared_ptr<AutomationService> service;
  try {
    service = container->read(automationServiceProvider);
    if (!service->claimRunner()) {
      const QString elsewhere = AutomationService::runningElsewhereText(service->runnerElsewhere());
      if (!waitForLock) {
        writeLog(stderr, LogPriority::Error, QStringLiteral("vantrell-cli: ") + elsewhere);
        app->exit(kBadArguments);
        co_return;
      }
      writeLog(stdout, LogPriority::Notice,
               QStringLiteral("vantrell-cli: %1; waiting to take it over when it ends").arg(elsewhere));
      // Ready all the same: the wait may last as long as the desktop runs,
      // longer than any start-up timeout of the service manager.
      notifier->tell(QStringLiteral("Waiting: ") + elsewhere);
    }
  } catch (const std::exception& e) {
    writeLog(stderr, LogPriority::Error, QStringLiteral("vantrell-cli: the automation could not start: ") + errorText(e));
    app->exit(1);
    co_return;
  }
  if (service->holdsRunnerLock()) {
    detach(armAndLoad(app, container, service, notifier), app);
    co_return;
  }

  // The timer belongs to the application, so an interrupt during the wait
  // ends it with the loop and nothing fires on a torn-down container.
  auto* retry = new QTimer(app);
  retry->setInterval(kLockRetryMs);
  QObject::connect(retry, &QTimer::timeout, app, [app, container, weak = std::weak_ptr(service), notifier, retry] {
    auto service = weak.lock();
    if (!service) return;
    bool claimed = false;
    try {
      claimed = service->claimRunner();
    } catch (const std::exception& e) {
      retry->deleteLater();
      retry->stop();
      writeLog(stderr, LogPriority::Error,
               QStringLiteral("vantrell-cli: the automation could not start: ") + errorText(e));
      app->exit(1);
      return;
    }
    if (!claimed) {
      notifier->tell(QStringLiteral("Waiting: ") + AutomationService::runningElsewhereText(service->runnerElsewhere()));
      return;
    }
    retry->stop();
    retry->deleteLater();
    writeLog(stdout, LogPriority::Notice, QStringLiteral("vantrell-cli: took the automation over"));
    detach(armAndLoad(app, container, service, notifier), app);
  });
  retry->start();
}

// Waits until a model load still running has settled. Its worker thread
// would otherwise run on in the library past the end of main and crash the
// exit (a stop soon after the start comes during the load).
template <typename T>
QCoro::Task<void> settled(std::shared_ptr<AsyncEntry<T>> entry) {
  if (!entry) co_return;
  try {
    auto loading = entry->future();
    co_await std::move(loading);
  } catch (const std::exception&) {
    // A failed load leaves no thread running.
  }
}

// Ends the loop with status 0 once no model is loading any more; the
// container's release after the loop then frees what was loaded.
QCoro::Task<void> stopWhenSettled(QCoreApplication* app, ServiceContainer* container) {
  auto engine = settled(container->peek(aiEngineProvider));
  co_await std::move(engine);
  auto embedder = settled(container->peek(embedderProvider));
  co_await std::move(embedder);
  app->exit(0);
}

}  // namespace

int automateCommand(QCoreApplication& app, const QStringList& args) {
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  const QCommandLineOption status(QStringLiteral("status"));
  const QCommandLineOption waitForLock(QStringLiteral("wait-for-lock"));
  QCommandLineParser parser;
  try {
    readArguments(parser, {help, status, waitForLock}, args);
  } catch (const AppError& e) {
    return badArguments(e.message(), kAutomateUsage);
  }
  if (parser.isSet(help) && args.size() == 1) {
    QTextStream(stdout) << kAutomateUsage;
    return 0;
  }
  if (parser.isSet(status) && args.size() == 1) return execInLoop(app, [] { return printStatus(); });
  const bool waiting = parser.isSet(waitForLock);
  if (args.size() != (waiting ? 1 : 0))
    return badArguments(QStringLiteral("automate takes no arguments but one of --status and --wait-for-lock"),
                        kAutomateUsage);
  routeQtMessagesToJournal();
  auto container = std::make_unique<ServiceContainer>();
  // SIGINT and SIGTERM end the loop, so the store and the log are closed in order.
  auto* stop = new TerminationSignals({SIGINT, SIGTERM}, &app);
  QObject::connect(stop, &TerminationSignals::received, &app, [&app, c = container.get(), stopping = false]() mutable {
    if (std::exchange(stopping, true)) return;  // a second signal while a load settles
    notifyServiceManager("STOPPING=1");
    detach(stopWhenSettled(&app, c), &app);
  });
  QTimer::singleShot(0, &app, [&app, c = container.get(), waiting] { startAutomation(&app, c, waiting); });
  const int exitStatus = app.exec();
  // Triggers end first (and with them the runner lock), then the container's
  // release closes the store after writing every queued log row.
  container->invalidate(automationServiceProvider);
  container.reset();
  return exitStatus;
}

}  // namespace vantrell::cli
