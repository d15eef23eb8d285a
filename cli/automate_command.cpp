#include "automate_command.h"

#include "command_line.h"

#include "ai/ai_providers.h"
#include "ai/local_ai_engine.h"
#include "core/app_error.h"
#include "core/service_container.h"
#include "platform/preferences_store.h"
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
    "Usage: vantrell-cli automate\n"
    "\n"
    "automate  Arms the triggers of every workflow marked active in the\n"
    "          application's store (vantrell_studio.sqlite in the documents\n"
    "          folder) exactly as the desktop does, and keeps them armed until\n"
    "          interrupted (Ctrl+C or SIGTERM). Each line of each triggered run is\n"
    "          stored in the run log, where the execution dashboard shows it, and\n"
    "          printed as \"<workflow id> <line>\" (error lines as\n"
    "          \"<workflow id> ERROR <line>\"). The language model of the stored\n"
    "          settings is loaded first: triggered runs need it.\n"
    "          Do not keep the desktop's automations on at the same time: each\n"
    "          would start its own run for every event.\n"
    "Exit status: 0 after an interrupt; 1 the model or the store could not be\n"
    "loaded; 2 bad arguments.\n";

namespace {

QCoro::Task<void> startAutomation(QCoreApplication* app, ServiceContainer* container) {
  QTextStream out(stdout);
  QTextStream err(stderr);
  try {
    auto opening = PreferencesStore::open();
    std::shared_ptr<PreferencesStore> preferences = co_await std::move(opening);
    container->preset(settingsPreferencesProvider, preferences);
    container->preset(onboardingPreferencesProvider, preferences);
  } catch (const std::exception& e) {
    err << "vantrell-cli: the settings could not be read: " << errorText(e) << Qt::endl;
    app->exit(1);
    co_return;
  }

  // Runs need a loaded engine; a trigger never waits for one, so load it first.
  try {
    auto loading = container->read(aiEngineProvider)->future();
    co_await std::move(loading);
  } catch (const std::exception& e) {
    err << "vantrell-cli: the language model could not be loaded: " << errorText(e) << Qt::endl;
    app->exit(1);
    co_return;
  }

  auto service = container->read(automationServiceProvider);
  service->setRunLineObserver([](const QString& workflowId, const QString& message, bool isError) {
    QTextStream line(stdout);
    line << workflowId << (isError ? " ERROR " : " ") << message << Qt::endl;
  });
  try {
    auto arming = service->syncActiveWorkflows();
    co_await std::move(arming);
  } catch (const std::exception& e) {
    // The triggers armed before the fault stay armed, as in the desktop.
    err << "vantrell-cli: arming stopped early: " << errorText(e) << Qt::endl;
  }
  const int armed = int(service->armedWatchKeys().size() + service->armedScheduleKeys().size() +
                        service->armedMailKeys().size());
  out << "vantrell-cli: " << armed << " trigger(s) armed; waiting for events (Ctrl+C ends)" << Qt::endl;
}

}  // namespace

int automateCommand(QCoreApplication& app, const QStringList& args) {
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  QCommandLineParser parser;
  bool understood = true;
  try {
    readArguments(parser, {help}, args);
  } catch (const AppError&) {
    understood = false;
  }
  if (understood && parser.isSet(help) && args.size() == 1) {
    QTextStream(stdout) << kAutomateUsage;
    return 0;
  }
  if (!args.isEmpty()) return badArguments(QStringLiteral("automate takes no arguments"), kAutomateUsage);
  // SIGINT and SIGTERM end the loop, so the store and the log are closed in order.
  auto* stop = new TerminationSignals({SIGINT, SIGTERM}, &app);
  QObject::connect(stop, &TerminationSignals::received, &app, [&app] { app.exit(0); });
  auto container = std::make_unique<ServiceContainer>();
  QTimer::singleShot(0, &app, [&app, c = container.get()] { startAutomation(&app, c); });
  const int status = app.exec();
  // Triggers end first, then the container's release closes the store after
  // writing every queued log row.
  container->invalidate(automationServiceProvider);
  container.reset();
  return status;
}

}  // namespace vantrell::cli
