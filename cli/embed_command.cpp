/*
 * Prints the size and the first values of the embedding a model file gives for one text. Arguments
 * are checked before the event loop starts, so a bad call returns without loading a model; loading
 * and embedding then run as a coroutine in the loop, where a failure gives status 1.
 */
#include "embed_command.h"

#include "command_line.h"
#include "generate_command.h"

#include "ai/gguf_embedder.h"
#include "core/app_error.h"

#include <QTextStream>

namespace vantrell::cli {

namespace {

struct EmbedRequest {
  QString model;
  QString text;
};

// Throws AppError with the reason when the arguments do not fit.
EmbedRequest parseEmbedArguments(const QStringList& args) {
  const QCommandLineOption model(QStringLiteral("model"), QString(), QStringLiteral("FILE"));
  QCommandLineParser parser;
  readArguments(parser, {model}, args);
  const QStringList words = parser.positionalArguments();
  // Checked first, so an unquoted "hello world" is reported with "world" as the extra word even
  // when --model is missing as well.
  if (words.size() > 1) throw AppError(QStringLiteral("give the text as one argument (quote it); extra: ") + words[1]);
  if (parser.value(model).isEmpty()) throw AppError(QStringLiteral("--model FILE is required"));
  if (words.isEmpty()) throw AppError(QStringLiteral("no text given"));
  return {parser.value(model), words.first()};
}

QCoro::Task<int> printEmbedding(EmbedRequest request) {
  constexpr int kShown = 8;
  QTextStream out(stdout);
  QTextStream err(stderr);
  GgufEmbedder embedder;
  // Kept in a flag because C++ allows no co_await inside a catch block, and the embedder's
  // disposal has to be awaited after a failure as well as after success.
  bool failed = false;
  try {
    auto loading = embedder.initialize(request.model);
    co_await std::move(loading);
    auto embedding = embedder.generateEmbedding(request.text);
    const QList<float> vector = co_await std::move(embedding);
    out << "dimension: " << vector.size() << Qt::endl;
    QStringList first;
    for (qsizetype i = 0; i < vector.size() && i < kShown; ++i) first << QString::number(vector[i], 'f', 6);
    out << "first values: " << first.join(QStringLiteral(" ")) << Qt::endl;
  } catch (const std::exception& e) {
    err << "vantrell-cli: " << errorText(e) << Qt::endl;
    failed = true;
  }
  auto disposing = embedder.dispose();
  co_await std::move(disposing);
  co_return failed ? 1 : 0;
}

}  // namespace

int embedCommand(QCoreApplication& app, const QStringList& args) {
  EmbedRequest request;
  try {
    request = parseEmbedArguments(args);
  } catch (const AppError& e) {
    return badArguments(e.message(), kModelUsage);
  }
  // The coroutine gets its own copy: the lambda is gone once it returns.
  return execInLoop(app, [request] { return printEmbedding(request); });
}

}  // namespace vantrell::cli
