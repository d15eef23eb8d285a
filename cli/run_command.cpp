#include "run_command.h"

#include "command_line.h"

#include "ai/ai_providers.h"
#include "ai/local_ai_engine.h"
#include "core/app_error.h"
#include "core/service_container.h"
#include "platform/preferences_store.h"
#include "platform/whole_file.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"
#include "storage/app_database.h"
#include "workflow/engine/execution_engine.h"
#include "workflow/graph/node_types.h"
#include "workflow/graph/workflow_json.h"
#include "workflow/runlog/log_service.h"
#include "workflow/runlog/run_history.h"
#include "workflow/runlog/run_log_observer.h"

#include <QTextStream>

#include <memory>
#include <optional>

namespace vantrell::cli {

namespace {

struct RunRequest {
  QString file;
  std::optional<QHash<QString, QString>> payload;
  bool logToDb = false;
};

// Throws AppError with the reason when the arguments do not form a run request.
RunRequest parseRunArguments(const QStringList& args) {
  const QCommandLineOption payload(QStringLiteral("payload"), QString(), QStringLiteral("KEY=VALUE"));
  const QCommandLineOption logToDb(QStringLiteral("log-to-db"));
  QCommandLineParser parser;
  readArguments(parser, {payload, logToDb}, args,
                {{QStringLiteral("payload"), QStringLiteral("--payload needs KEY=VALUE")}});

  RunRequest request;
  // In the order given, so that a later entry for the same key wins.
  for (const QString& entry : parser.values(payload)) {
    const qsizetype eq = entry.indexOf(QLatin1Char('='));
    if (eq <= 0) throw AppError(QStringLiteral("--payload needs KEY=VALUE, got: ") + entry);
    if (!request.payload) request.payload.emplace();
    request.payload->insert(entry.left(eq), entry.mid(eq + 1));
  }
  request.logToDb = parser.isSet(logToDb);
  const QStringList files = parser.positionalArguments();
  if (files.isEmpty()) throw AppError(QStringLiteral("no workflow file given"));
  if (files.size() > 1) throw AppError(QStringLiteral("more than one workflow file given: ") + files[1]);
  request.file = files.first();
  return request;
}

// Throws AppError with the reason when the file cannot serve as a workflow.
WorkflowGraph readWorkflowFile(const QString& path) {
  Utf8FileRead read = readUtf8File(path);
  if (read.problem == Utf8FileRead::Problem::malformed) throw AppError(path + QStringLiteral(" is not UTF-8 text"));
  if (!read.ok()) throw AppError(QStringLiteral("cannot read ") + path + QStringLiteral(": ") + read.errorString);
  // The decoder this replaced dropped a leading byte-order mark.
  if (read.text.startsWith(QChar(0xFEFF))) read.text.remove(0, 1);
  return parseWorkflowJson(read.text);
}

// How the run ended, as far as the runner needs it.
struct RunOutcome {
  QString lastLine;
  bool lastIsError = false;
  // Only a complete run ends with the success line; the fatal line and the
  // cycle line end the others.
  bool succeeded() const { return !lastIsError && lastLine == ExecutionEngine::kSuccessLine; }
};

QCoro::Task<int> runToEnd(std::shared_ptr<ExecutionEngine> engine, const RunOutcome* outcome,
                          std::shared_ptr<AppDatabase> runLog) {
  // Rows that failed are told on this thread before the close below
  // resumes: the worker posts their report first.
  bool logLost = false;
  const QObject listening;  // ends the connection with this frame
  if (runLog)
    QObject::connect(runLog.get(), &AppDatabase::backgroundWriteFailed, &listening, [&logLost] { logLost = true; });
  auto running = engine->execute();
  co_await std::move(running);
  // The run's log lines were inserted without waiting: they reach the file
  // before the process ends.
  if (runLog) {
    try {
      auto closing = runLog->close();
      co_await std::move(closing);
    } catch (const std::exception& e) {
      QTextStream(stderr) << "vantrell-cli: the run log could not be stored: " << errorText(e) << Qt::endl;
      logLost = true;
    }
  }
  if (!outcome->succeeded()) co_return kRunFailed;
  // The user asked for the record of the run; without it the command did
  // not do all it was asked to.
  co_return logLost ? kRunLogLost : kRunSucceeded;
}

bool needsLanguageModel(const WorkflowGraph& graph) {
  for (const WorkflowNode& node : graph.nodes.values())
    if (node.type == node_types::llmAgent || node.type == node_types::autoAgent) return true;
  return false;
}

// The engines as the app builds them, from the user's settings: the local
// model or the inference server. The language model is loaded only for a
// workflow with a node that asks it; one that does not load leaves those
// nodes to fail with their error rows.
QCoro::Task<std::shared_ptr<LocalAIEngine>> engineFromSettings(ServiceContainer& services, bool needed) {
  auto opening = PreferencesStore::open();
  std::shared_ptr<PreferencesStore> preferences = co_await std::move(opening);
  services.preset(settingsPreferencesProvider, preferences);
  services.preset(onboardingPreferencesProvider, preferences);
  if (!needed || !services.read(settingsProvider)->state().hasLanguageModel()) co_return std::shared_ptr<LocalAIEngine>();
  try {
    auto loading = services.read(aiEngineProvider)->future();
    co_return co_await std::move(loading);
  } catch (const std::exception& e) {
    QTextStream(stderr) << "vantrell-cli: the language model could not be loaded: " << errorText(e) << Qt::endl;
  }
  co_return std::shared_ptr<LocalAIEngine>();
}

QCoro::Task<int> runWithEngines(ServiceContainer* services, WorkflowGraph graph, RunOptions options,
                                const RunOutcome* outcome, std::shared_ptr<AppDatabase> runLogDb, bool needed) {
  try {
    auto building = engineFromSettings(*services, needed);
    options.aiEngine = co_await std::move(building);
  } catch (const std::exception& e) {
    QTextStream(stderr) << "vantrell-cli: the settings could not be read: " << errorText(e) << Qt::endl;
    co_return 1;
  }
  const std::shared_ptr<LocalAIEngine> aiEngine = options.aiEngine;
  auto engine = std::make_shared<ExecutionEngine>(std::move(graph), std::move(options));
  auto running = runToEnd(engine, outcome, runLogDb);
  const int result = co_await std::move(running);
  if (aiEngine) {
    auto disposing = aiEngine->dispose();
    co_await std::move(disposing);
  }
  co_return result;
}

}  // namespace

int runCommand(QCoreApplication& app, const QStringList& args) {
  QTextStream err(stderr);
  RunJob job;
  try {
    const RunRequest request = parseRunArguments(args);
    job.graph = readWorkflowFile(request.file);
    job.payload = request.payload;
    job.logToDb = request.logToDb;
  } catch (const AppError& e) {
    err << "vantrell-cli: " << e.message() << Qt::endl;
    return kUnusableInput;
  } catch (const std::exception& e) {
    err << "vantrell-cli: " << e.what() << Qt::endl;
    return kUnusableInput;
  }
  job.triggerNodeId = RunHistory::triggerNodeOf(job.graph, job.payload);
  return runWorkflow(app, std::move(job));
}

int runWorkflow(QCoreApplication& app, RunJob job) {
  QTextStream out(stdout);
  QTextStream err(stderr);

  // --log-to-db: the lines go to the run log as the app's callers send them,
  // and the run is recorded beside them.
  std::shared_ptr<AppDatabase> runLogDb;
  std::shared_ptr<LogService> runLog;
  if (job.logToDb) {
    runLogDb = std::make_shared<AppDatabase>();
    runLog = std::make_shared<LogService>(runLogDb);
  }
  const QString workflowId = job.graph.id;
  const bool triggered = job.payload.has_value();

  RunOutcome outcome;
  RunObserver console;
  console.onLog = [&](const QString& message, bool isError) {
    outcome.lastLine = message;
    outcome.lastIsError = isError;
    if (isError) out << "ERROR ";
    out << message << Qt::endl;
  };
  console.onNodeError = [&](const QString& nodeId, const QString& text) {
    err << "vantrell-cli: node " << nodeId << " failed: " << text << Qt::endl;
  };
  const QString runId = RunRecorder::newRunId();
  if (!job.firstLine.isEmpty()) {
    out << job.firstLine << Qt::endl;
    if (runLog) runLog->logInfo(workflowId, job.firstLine, runId);
  }
  RunObserver observer = logAndRecordRun(runLog,
                                         RunRecordStart{.runId = runId,
                                                        .graph = job.graph,
                                                        .triggerNodeId = job.triggerNodeId,
                                                        .triggerPayload = job.payload,
                                                        .replayOf = job.replayOf},
                                         triggered, std::move(console));
  // The engines of the user's settings, as the app builds them.
  auto services = std::make_unique<ServiceContainer>();
  const bool needed = needsLanguageModel(job.graph);
  RunOptions options{.services = services.get(), .triggerPayload = job.payload, .observer = std::move(observer)};
  const int status = execInLoop(app, [&services, &job, &options, &outcome, runLogDb, needed] {
    return runWithEngines(services.get(), std::move(job.graph), std::move(options), &outcome, runLogDb, needed);
  });
  services.reset();
  return status;
}

}  // namespace vantrell::cli
