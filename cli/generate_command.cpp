#include "generate_command.h"

#include "command_line.h"

#include "ai/gguf_text_engine.h"
#include "core/app_error.h"

#include <QTextStream>

namespace vantrell::cli {

const char kModelUsage[] =
    "Usage: vantrell-cli generate --model FILE [--format chatML|gemma|llama3|mistral|auto]\n"
    "                            [--temperature T] [--context N] [--show-prompt] PROMPT\n"
    "       vantrell-cli embed --model FILE TEXT\n"
    "\n"
    "generate  Streams the answer of a GGUF language model to standard output,\n"
    "          piece by piece, with the prompt in the given chat template\n"
    "          (default chatML; auto: the model's own, chatML where it has none\n"
    "          or it fails, said on standard error), temperature (default 0.7;\n"
    "          0 or below is greedy) and context window (default 4096 tokens).\n"
    "          --show-prompt first prints the prompt as the model gets it.\n"
    "embed     Prints the dimension and the first values of the unit-length\n"
    "          embedding of TEXT under a GGUF embedding model.\n"
    "Exit status: 0 done, 1 the model failed to load or to answer, 2 bad arguments.\n";

namespace {

struct GenerateRequest {
  QString model;
  QString prompt;
  PromptFormat format = PromptFormat::chatML;
  double temperature = 0.7;
  int contextWindow = 4096;
  bool showPrompt = false;
};

PromptFormat formatNamed(const QString& name) {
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
  QCommandLineParser parser;
  readArguments(parser, {model, format, temperature, context, showPrompt}, args);

  GenerateRequest request;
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
    if (!ok || request.contextWindow <= 0)
      throw AppError(QStringLiteral("--context needs a positive whole number"));
  }
  const QStringList words = parser.positionalArguments();
  if (words.size() > 1) throw AppError(QStringLiteral("give the text as one argument (quote it); extra: ") + words[1]);
  if (request.model.isEmpty()) throw AppError(QStringLiteral("--model FILE is required"));
  if (words.isEmpty()) throw AppError(QStringLiteral("no prompt given"));
  request.prompt = words.first();
  return request;
}

QCoro::Task<int> streamAnswer(GenerateRequest request) {
  QTextStream out(stdout);
  QTextStream err(stderr);
  GgufTextEngine engine;
  bool failed = false;
  try {
    auto loading = engine.initialize(request.model, request.contextWindow);
    co_await std::move(loading);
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
    failed = true;
  }
  auto disposing = engine.dispose();
  co_await std::move(disposing);
  co_return failed ? 1 : 0;
}

}  // namespace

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
