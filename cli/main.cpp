#include "automate_command.h"
#include "kb_command.h"

#include "ai/gguf_embedder.h"
#include "ai/gguf_text_engine.h"
#include "core/app_error.h"
#include "storage/app_database.h"
#include "workflow/engine/execution_engine.h"
#include "workflow/graph/workflow_json.h"
#include "workflow/runlog/log_service.h"
#include "workflow/runlog/run_log_observer.h"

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
    "       vantrell-cli generate --model FILE [--format F] [--temperature T] [--context N] PROMPT\n"
    "       vantrell-cli embed --model FILE TEXT\n"
    "       vantrell-cli kb create|list|import|search ... (see kb --help)\n"
    "       vantrell-cli automate\n"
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
    "automate  Keeps the triggers of the active workflows armed until\n"
    "     interrupted; see vantrell-cli automate --help.\n"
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
  std::shared_ptr<LogService> runLog;
  if (request.logToDb) {
    runLogDb = std::make_shared<AppDatabase>();
    runLog = std::make_shared<LogService>(runLogDb);
  }
  const QString workflowId = graph.id;
  const bool triggered = request.payload.has_value();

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
  auto engine = std::make_shared<ExecutionEngine>(
      std::move(graph), RunOptions{.triggerPayload = request.payload,
                                   .observer = logRunTo(runLog, workflowId, triggered, std::move(console))});

  // Started from the loop, so that a run that never waits still ends it.
  QTimer::singleShot(0, &app, [&] { runToEnd(engine, &outcome, &app, runLogDb); });
  return app.exec();
}


// ---- generate / embed: the app's engine and embedder on one model file ----

const char kModelUsage[] =
    "Usage: vantrell-cli generate --model FILE [--format chatML|gemma|llama3|mistral]\n"
    "                            [--temperature T] [--context N] PROMPT\n"
    "       vantrell-cli embed --model FILE TEXT\n"
    "\n"
    "generate  Streams the answer of a GGUF language model to standard output,\n"
    "          piece by piece, with the prompt in the given chat template\n"
    "          (default chatML), temperature (default 0.7; 0 or below is greedy)\n"
    "          and context window (default 4096 tokens).\n"
    "embed     Prints the dimension and the first values of the unit-length\n"
    "          embedding of TEXT under a GGUF embedding model.\n"
    "Exit status: 0 done, 1 the model failed to load or to answer, 2 bad arguments.\n";

struct ModelCommand {
  QString model;
  QString text;
  PromptFormat format = PromptFormat::chatML;
  double temperature = 0.7;
  int contextWindow = 4096;
};

// Throws AppError with the reason when the arguments do not fit.
ModelCommand parseModelCommand(const QStringList& args, bool generating) {
  ModelCommand command;
  bool haveText = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    const auto value = [&]() -> QString {
      if (i + 1 >= args.size()) throw AppError(arg + QStringLiteral(" needs a value"));
      return args[++i];
    };
    if (arg == QLatin1String("--model")) {
      command.model = value();
    } else if (generating && arg == QLatin1String("--format")) {
      const QString name = value();
      bool known = false;
      for (PromptFormat f : allPromptFormats()) {
        if (promptFormatName(f).compare(name, Qt::CaseInsensitive) == 0) {
          command.format = f;
          known = true;
        }
      }
      if (!known) throw AppError(QStringLiteral("unknown format: ") + name);
    } else if (generating && arg == QLatin1String("--temperature")) {
      bool ok = false;
      command.temperature = value().toDouble(&ok);
      if (!ok) throw AppError(QStringLiteral("--temperature needs a number"));
    } else if (generating && arg == QLatin1String("--context")) {
      bool ok = false;
      command.contextWindow = value().toInt(&ok);
      if (!ok || command.contextWindow <= 0) throw AppError(QStringLiteral("--context needs a positive whole number"));
    } else if (arg.startsWith(QLatin1String("--"))) {
      throw AppError(QStringLiteral("unknown option: ") + arg);
    } else if (!haveText) {
      command.text = arg;
      haveText = true;
    } else {
      throw AppError(QStringLiteral("give the text as one argument (quote it); extra: ") + arg);
    }
  }
  if (command.model.isEmpty()) throw AppError(QStringLiteral("--model FILE is required"));
  if (!haveText) throw AppError(generating ? QStringLiteral("no prompt given") : QStringLiteral("no text given"));
  return command;
}

QCoro::Task<int> streamAnswer(ModelCommand command) {
  QTextStream out(stdout);
  QTextStream err(stderr);
  GgufTextEngine engine;
  bool failed = false;
  try {
    co_await engine.initialize(command.model, command.contextWindow);
    auto pieces = engine.generateStream(command.text, command.format, {.temperature = command.temperature});
    for (auto it = co_await pieces.begin(); it != pieces.end(); co_await ++it) out << *it << Qt::flush;
    out << Qt::endl;
  } catch (const std::exception& e) {
    out << Qt::flush;
    err << "vantrell-cli: " << errorText(e) << Qt::endl;
    failed = true;
  }
  co_await engine.dispose();
  co_return failed ? 1 : 0;
}

QCoro::Task<int> printEmbedding(ModelCommand command) {
  constexpr int kShown = 8;
  QTextStream out(stdout);
  QTextStream err(stderr);
  GgufEmbedder embedder;
  bool failed = false;
  try {
    co_await embedder.initialize(command.model);
    const QList<float> vector = co_await embedder.generateEmbedding(command.text);
    out << "dimension: " << vector.size() << Qt::endl;
    QStringList first;
    for (qsizetype i = 0; i < vector.size() && i < kShown; ++i) first << QString::number(vector[i], 'f', 6);
    out << "first values: " << first.join(QStringLiteral(" ")) << Qt::endl;
  } catch (const std::exception& e) {
    err << "vantrell-cli: " << errorText(e) << Qt::endl;
    failed = true;
  }
  co_await embedder.dispose();
  co_return failed ? 1 : 0;
}

QCoro::Task<void> finishModelCommand(QCoreApplication* app, ModelCommand command, bool generating) {
  int status = 0;
  if (generating)
    status = co_await streamAnswer(std::move(command));
  else
    status = co_await printEmbedding(std::move(command));
  app->exit(status);
}

int runModelCommand(QCoreApplication& app, const QStringList& args, bool generating) {
  ModelCommand command;
  try {
    command = parseModelCommand(args, generating);
  } catch (const AppError& e) {
    QTextStream(stderr) << "vantrell-cli: " << e.message() << Qt::endl << kModelUsage;
    return 2;
  }
  // The coroutine gets its own copies: the lambda is gone once it returns.
  QTimer::singleShot(0, &app, [&app, command, generating] { finishModelCommand(&app, command, generating); });
  return app.exec();
}

int generateCommand(QCoreApplication& app, const QStringList& args) { return runModelCommand(app, args, true); }
int embedCommand(QCoreApplication& app, const QStringList& args) { return runModelCommand(app, args, false); }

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
  if (args[0] == QLatin1String("generate")) return generateCommand(app, args.mid(1));
  if (args[0] == QLatin1String("embed")) return embedCommand(app, args.mid(1));
  if (args[0] == QLatin1String("kb")) {
    if (args.size() == 2 && args[1] == QLatin1String("--help")) {
      out << cli::kKbUsage;
      return 0;
    }
    return cli::kbCommand(app, args.mid(1));
  }
  if (args[0] == QLatin1String("automate")) return automateCommand(app, args.mid(1));
  err << "vantrell-cli: unknown command: " << args.join(QLatin1Char(' ')) << Qt::endl << kUsage;
  return kUnusableInput;
}
