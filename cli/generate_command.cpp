/*
 * Streams a language model's answer to standard output as its pieces arrive, from a local GGUF
 * file or an inference server. The arguments are parsed before the event loop starts; a copy of
 * the request then goes to streamAnswer, which either hands over to the server path or loads,
 * renders, streams and disposes a local engine in that order. Errors go to standard error and
 * become status 1. Choosing a server is split in two for use by other commands: serverChoice
 * checks the options without network traffic, and serverConnection fills in key and model name
 * once the loop runs.
 */
#include "generate_command.h"

#include "command_line.h"

#include "ai/gguf_text_engine.h"
#include "ai/inference_server_client.h"
#include "ai/server_text_engine.h"
#include "core/app_error.h"

#include <QTextStream>

namespace vantrell::cli {

const char kModelUsage[] =
    "Usage: vantrell-cli generate --model FILE [--format chatML|gemma|llama3|mistral|auto]\n"
    "                            [--temperature T] [--context N] [--show-prompt] PROMPT\n"
    "       vantrell-cli generate --server URL [--server-model NAME] [--temperature T] PROMPT\n"
    "       vantrell-cli embed --model FILE TEXT\n"
    "       vantrell-cli embed --server URL [--server-model NAME] TEXT\n"
    "\n"
    "generate  Streams the answer of a GGUF language model to standard output,\n"
    "          piece by piece, with the prompt in the given chat template\n"
    "          (default chatML; auto: the model's own, chatML where it has none\n"
    "          or it fails, said on standard error), temperature (default 0.7;\n"
    "          0 or below is greedy) and context window (default 4096 tokens).\n"
    "          --show-prompt first prints the prompt as the model gets it.\n"
    "embed     Prints the dimension and the first values of the unit-length\n"
    "          embedding of TEXT under a GGUF embedding model.\n"
    "--server  Uses an OpenAI-compatible inference server instead (its API base,\n"
    "          e.g. http://gpu-box:8080/v1) with the model NAME (default: the\n"
    "          first it lists); the server applies the model's template. The API\n"
    "          key, if the server needs one, comes from VANTRELL_API_KEY.\n"
    "Exit status: 0 done, 1 the model failed to load or to answer, 2 bad arguments.\n";

namespace {

// The checked arguments. After parsing, exactly one of model and server is set, and the initial
// values here are the defaults for options not given.
struct GenerateRequest {
  QString model;
  ServerChoice server;
  QString prompt;
  PromptFormat format = PromptFormat::chatML;
  double temperature = 0.7;
  int contextWindow = 4096;
  bool showPrompt = false;
};

PromptFormat formatNamed(const QString& name) {
  // Tested ahead of the list, so "auto" gives autoFromModel whatever names the list holds. Case is
  // ignored in both tests: CHATML and chatml are the same format.
  if (name.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0) return PromptFormat::autoFromModel;
  for (PromptFormat f : allPromptFormats())
    if (promptFormatName(f).compare(name, Qt::CaseInsensitive) == 0) return f;
  throw AppError(QStringLiteral("unknown format: ") + name);
}

// Throws AppError with the reason when the arguments do not fit.
GenerateRequest parseGenerateArguments(const QStringList& args) {
  const QCommandLineOption model(QStringLiteral("model"), QString(), QStringLiteral("FILE"));
  const QCommandLineOption format(QStringLiteral("format"), QString(), QStringLiteral("F"));
  const QCommandLineOption temperature(QStringLiteral("temperature"), QString(), QStringLiteral("T"));
  const QCommandLineOption context(QStringLiteral("context"), QString(), QStringLiteral("N"));
  const QCommandLineOption showPrompt(QStringLiteral("show-prompt"));
  const QCommandLineOption server(QStringLiteral("server"), QString(), QStringLiteral("URL"));
  const QCommandLineOption serverModel(QStringLiteral("server-model"), QString(), QStringLiteral("NAME"));
  QCommandLineParser parser;
  readArguments(parser, {model, format, temperature, context, showPrompt, server, serverModel}, args);

  GenerateRequest request;
  request.server = serverChoice(parser, server, serverModel, model);
  // Tests whether the options were given, not their values, so even --format chatML, which is the
  // default anyway, is refused beside --server.
  if (request.server.chosen() && (parser.isSet(format) || parser.isSet(showPrompt) || parser.isSet(context)))
    throw AppError(QStringLiteral("--format, --show-prompt and --context are for --model: the server applies the "
                                  "model's template in its own context"));
  request.showPrompt = parser.isSet(showPrompt);
  request.model = parser.value(model);
  if (parser.isSet(format)) request.format = formatNamed(parser.value(format));
  if (parser.isSet(temperature)) {
    bool ok = false;
    request.temperature = parser.value(temperature).toDouble(&ok);
    if (!ok) throw AppError(QStringLiteral("--temperature needs a number"));
  }
  if (parser.isSet(context)) {
    bool ok = false;
    request.contextWindow = parser.value(context).toInt(&ok);
    // ok is also false for fractions and for numbers beyond an int: 4096.5 and 3000000000 both end
    // here, as do 0 and -1.
    if (!ok || request.contextWindow <= 0)
      throw AppError(QStringLiteral("--context needs a positive whole number"));
  }
  const QStringList words = parser.positionalArguments();
  if (words.size() > 1) throw AppError(QStringLiteral("give the text as one argument (quote it); extra: ") + words[1]);
  if (request.model.isEmpty() && !request.server.chosen())
    throw AppError(QStringLiteral("--model FILE or --server URL is required"));
  if (words.isEmpty()) throw AppError(QStringLiteral("no prompt given"));
  request.prompt = words.first();
  return request;
}

QCoro::Task<int> streamServerAnswer(GenerateRequest request) {
  QTextStream out(stdout);
  QTextStream err(stderr);
  try {
    QCoro::Task<ServerConnection> connecting = serverConnection(request.server);
    const ServerConnection connection = co_await std::move(connecting);
    ServerTextEngine engine(connection);
    // request.format still has its default here, because parsing refuses --format beside --server.
    // The prompt is handed over as the user wrote it.
    auto pieces = engine.generateStream(request.prompt, request.format, {.temperature = request.temperature});
    // Getting the first piece and advancing to the next can both suspend, so they are awaited by
    // hand; a range-based for cannot do that. The flush after each piece makes it appear at once
    // instead of waiting in the stream's buffer.
    for (auto it = co_await pieces.begin(); it != pieces.end(); co_await ++it) out << *it << Qt::flush;
    out << Qt::endl;
  } catch (const std::exception& e) {
    out << Qt::flush;
    err << "vantrell-cli: " << errorText(e) << Qt::endl;
    // Pieces printed before the failure stay on standard output, so the status is what tells a
    // caller that the answer is incomplete.
    co_return 1;
  }
  co_return 0;
}

QCoro::Task<int> streamAnswer(GenerateRequest request) {
  // Decided before the local engine is made, so a server run does not construct one. The request
  // is moved away here and must not be used afterwards in this branch.
  if (request.server.chosen()) {
    QCoro::Task<int> served = streamServerAnswer(std::move(request));
    const int status = co_await std::move(served);
    co_return status;
  }
  QTextStream out(stdout);
  QTextStream err(stderr);
  GgufTextEngine engine;
  bool failed = false;
  try {
    auto loading = engine.initialize(request.model, request.contextWindow);
    co_await std::move(loading);
    // Rendered here to learn which template was used and to have the text for --show-prompt.
    // generateStream below gets the plain prompt, not this text. It comes after loading because
    // auto takes the template from the model.
    const RenderedPrompt rendered = engine.renderPrompt(request.prompt, request.format);
    if (rendered.use == TemplateUse::noModelTemplate)
      err << "vantrell-cli: the model has no chat template of its own; the prompt is in chatML" << Qt::endl;
    if (rendered.use == TemplateUse::templateFailed)
      err << "vantrell-cli: the model's chat template failed (" << rendered.failure << "); the prompt is in chatML"
          << Qt::endl;
    if (request.showPrompt) out << rendered.text << Qt::flush;
    auto pieces = engine.generateStream(request.prompt, request.format, {.temperature = request.temperature});
    for (auto it = co_await pieces.begin(); it != pieces.end(); co_await ++it) out << *it << Qt::flush;
    out << Qt::endl;
  } catch (const std::exception& e) {
    out << Qt::flush;
    err << "vantrell-cli: " << errorText(e) << Qt::endl;
    // Noted instead of returned, since the engine still has to be disposed and co_await is not
    // allowed in a handler.
    failed = true;
  }
  auto disposing = engine.dispose();
  co_await std::move(disposing);
  co_return failed ? 1 : 0;
}

}  // namespace

ServerChoice serverChoice(const QCommandLineParser& parser, const QCommandLineOption& server,
                          const QCommandLineOption& serverModel, const QCommandLineOption& model) {
  // Taken from the option because the callers name it differently: messages say --server for
  // generate and embed, but --embed-server for kb.
  const QString serverName = QStringLiteral("--") + server.names().first();
  ServerChoice choice;
  if (!parser.isSet(server)) {
    if (parser.isSet(serverModel)) throw AppError(QStringLiteral("--server-model needs %1 URL").arg(serverName));
    return choice;
  }
  // Presence counts, not content: --model with an empty value still conflicts with a server.
  if (parser.isSet(model))
    throw AppError(QStringLiteral("give either --model FILE or %1 URL, not both").arg(serverName));
  choice.url = QUrl(parser.value(server));
  if (!choice.url.isValid() ||
      (choice.url.scheme() != QLatin1String("http") && choice.url.scheme() != QLatin1String("https")) ||
      choice.url.host().isEmpty())
    throw AppError(QStringLiteral("%1 needs an http or https URL, e.g. http://gpu-box:8080/v1").arg(serverName));
  choice.model = parser.value(serverModel);
  return choice;
}

QCoro::Task<ServerConnection> serverConnection(ServerChoice choice) {
  ServerConnection connection;
  connection.baseUrl = choice.url;
  // Never an argument: arguments show in every process list.
  connection.apiKey = qEnvironmentVariable("VANTRELL_API_KEY");
  connection.model = choice.model;
  // The server is asked for its models just when no name was given. A name the user gave is passed
  // on without being compared with that list.
  if (connection.model.isEmpty()) {
    InferenceServerClient client(connection);
    QCoro::Task<QStringList> listing = client.listModels();
    const QStringList models = co_await std::move(listing);
    if (models.isEmpty()) throw AppError(client.serverName() + QStringLiteral(" lists no model; name one with --server-model"));
    connection.model = models.first();
  }
  co_return connection;
}

int generateCommand(QCoreApplication& app, const QStringList& args) {
  GenerateRequest request;
  try {
    request = parseGenerateArguments(args);
  } catch (const AppError& e) {
    return badArguments(e.message(), kModelUsage);
  }
  // The coroutine gets its own copy: the lambda is gone once it returns.
  return execInLoop(app, [request] { return streamAnswer(request); });
}

}  // namespace vantrell::cli
