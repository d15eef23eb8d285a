#include "platform/app_error.h"
#include "storage/app_database.h"
#include "workflow/log_service.h"
#include "workflow/execution_engine.h"
#include "workflow/workflow_json.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringDecoder>
#include <QTextStream>
#include <QTimer>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

using namespace vantrell;

namespace {

// Exit statuses of "run".
constexpr int kRunSucceeded = 0;
constexpr int kRunFailed = 1;
constexpr int kUnusableInput = 2;

const char kUsage[] =
    "Usage: vantrell-cli --version\n"
    "       vantrell-cli run FILE.json [--payload KEY=VALUE ...] [--log-to-db]\n"
    "\n"
    "run  Runs an exported workflow once, without a window, and prints each line\n"
    "     of its run log on standard output as the run produces it. Lines that\n"
    "     the run reports as errors are prefixed with \"ERROR \". A failing node\n"
    "     is also named on standard error.\n"
    "\n"
    "     --payload KEY=VALUE  Adds an entry to the trigger payload, as a\n"
    "         trigger passes it in: KEY is the id of the trigger node that fired\n"
    "         (VALUE: the file path, or CRON_START), or for a mail trigger its\n"
    "         port ids <node id>_out_subject, _out_from and _out_body. May be\n"
    "         repeated; a later entry for the same KEY wins. Without any, the\n"
    "         run is a run by hand.\n"
    "\n"
    "     --log-to-db  Also stores every line in the application's run log (the\n"
    "         database vantrell_studio.sqlite in the documents folder), where the\n"
    "         execution dashboard shows it. All lines are written before the\n"
    "         runner exits.\n"
    "\n"
    "     Nodes that need the language model or the knowledge base are not\n"
    "     available in this runner.\n"
    "\n"
    "Exit status of run:\n"
    "  0  the run ended successfully\n"
    "  1  the run failed: a node failed, or a cycle or a missing input stopped it\n"
    "  2  unusable input: bad arguments, an unreadable file, or a file that is\n"
    "     not a valid workflow (the reason is printed on standard error)\n";

struct RunRequest {
  QString file;
  std::optional<QHash<QString, QString>> payload;
  bool logToDb = false;
};

// Throws AppError with the reason when the arguments do not form a run request.
RunRequest parseRunArguments(const QStringList& args) {
  RunRequest request;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    if (arg == QLatin1String("--payload")) {
      if (i + 1 >= args.size()) throw AppError(QStringLiteral("--payload needs KEY=VALUE"));
      const QString entry = args[++i];
      const qsizetype eq = entry.indexOf(QLatin1Char('='));
      if (eq <= 0) throw AppError(QStringLiteral("--payload needs KEY=VALUE, got: ") + entry);
      if (!request.payload) request.payload.emplace();
      request.payload->insert(entry.left(eq), entry.mid(eq + 1));
    } else if (arg == QLatin1String("--log-to-db")) {
      request.logToDb = true;
    } else if (arg.startsWith(QLatin1String("--"))) {
      throw AppError(QStringLiteral("unknown option: ") + arg);
    } else if (request.file.isEmpty()) {
      request.file = arg;
    } else {
      throw AppError(QStringLiteral("more than one workflow file given: ") + arg);
    }
  }
  if (request.file.isEmpty()) throw AppError(QStringLiteral("no workflow file given"));
  return request;
}

// Throws AppError with the reason when the file cannot serve as a workflow.
WorkflowGraph readWorkflowFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw AppError(QStringLiteral("cannot read ") + path + QStringLiteral(": ") + file.errorString());
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw AppError(QStringLiteral("cannot read ") + path + QStringLiteral(": ") + file.errorString());
  QStringDecoder decode(QStringDecoder::Utf8);
  const QString text = decode(bytes);
  if (decode.hasError()) throw AppError(path + QStringLiteral(" is not UTF-8 text"));
  return parseWorkflowJson(text);
}

// How the run ended, as far as the runner needs it.
struct RunOutcome {
  QString lastLine;
  bool lastIsError = false;
  // Only a complete run ends with the success line; the fatal line and the
  // cycle line end the others.
  bool succeeded() const { return !lastIsError && lastLine == ExecutionEngine::kSuccessLine; }
};

QCoro::Task<void> runToEnd(std::shared_ptr<ExecutionEngine> engine, const RunOutcome* outcome,
                           QCoreApplication* app, std::shared_ptr<AppDatabase> runLog) {
  co_await engine->execute();
  // The run's log lines were inserted without waiting: they reach the file
  // before the process ends.
  if (runLog) {
    try {
      co_await runLog->close();
    } catch (const std::exception& e) {
      QTextStream(stderr) << "vantrell-cli: the run log could not be stored: " << errorText(e) << Qt::endl;
    }
  }
  app->exit(outcome->succeeded() ? kRunSucceeded : kRunFailed);
}

int runWorkflow(QCoreApplication& app, const QStringList& args) {
  QTextStream out(stdout);
  QTextStream err(stderr);

  RunRequest request;
  WorkflowGraph graph;
  try {
    request = parseRunArguments(args);
    graph = readWorkflowFile(request.file);
  } catch (const AppError& e) {
    err << "vantrell-cli: " << e.message() << Qt::endl;
    return kUnusableInput;
  } catch (const std::exception& e) {
    err << "vantrell-cli: " << e.what() << Qt::endl;
    return kUnusableInput;
  }

  // --log-to-db: the lines go to the run log as the app's callers send them.
  std::shared_ptr<AppDatabase> runLogDb;
  std::unique_ptr<LogService> runLog;
  if (request.logToDb) {
    runLogDb = std::make_shared<AppDatabase>();
    runLog = std::make_unique<LogService>(runLogDb);
  }
  const QString workflowId = graph.id;
  const bool triggered = request.payload.has_value();

  RunOutcome outcome;
  const auto onLog = [&](const QString& message, bool isError) {
    outcome.lastLine = message;
    outcome.lastIsError = isError;
    if (isError) out << "ERROR ";
    out << message << Qt::endl;
    if (runLog) {
      if (isError)
        runLog->logError(workflowId, QStringLiteral("SYSTEM"), message);
      else
        runLog->logInfo(workflowId, message);
    }
  };
  const auto onNodeError = [&](const QString& nodeId, const QString& text) {
    err << "vantrell-cli: node " << nodeId << " failed: " << text << Qt::endl;
    // A triggered run also logs the failing node itself.
    if (runLog && triggered) runLog->logError(workflowId, nodeId, text);
  };
  auto engine = std::make_shared<ExecutionEngine>(std::move(graph), nullptr, nullptr, request.payload,
                                                  ExecutionEngine::NodeCallback(), ExecutionEngine::NodeCallback(),
                                                  onNodeError, onLog);

  // Started from the loop, so that a run that never waits still ends it.
  QTimer::singleShot(0, &app, [&] { runToEnd(engine, &outcome, &app, runLogDb); });
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("vantrell-cli"));
  QCoreApplication::setApplicationVersion(QStringLiteral(VANTRELL_VERSION));
  QTextStream out(stdout);
  QTextStream err(stderr);
  const QStringList args = app.arguments().mid(1);
  if (args.size() == 1 && (args[0] == QLatin1String("--version") || args[0] == QLatin1String("-v"))) {
    out << "vantrell-cli " << VANTRELL_VERSION << Qt::endl;
    return 0;
  }
  if (args.isEmpty() || args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h")) {
    (args.isEmpty() ? err : out) << kUsage;
    return args.isEmpty() ? kUnusableInput : 0;
  }
  if (args[0] == QLatin1String("run")) return runWorkflow(app, args.mid(1));
  err << "vantrell-cli: unknown command: " << args.join(QLatin1Char(' ')) << Qt::endl << kUsage;
  return kUnusableInput;
}
