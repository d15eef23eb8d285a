/*
 * Turns one text into an embedding and prints its size and leading values, using either a local
 * GGUF model or an inference server. The arguments are checked before the event loop starts, so
 * bad ones return status 2 without an embedder being made. The parsed request then travels by
 * value into a coroutine that picks the server or the local path and ends with the exit status.
 * The server options are checked and resolved by the helpers that the generate command uses too.
 */
#include "embed_command.h"

#include "command_line.h"
#include "generate_command.h"

#include "ai/gguf_embedder.h"
#include "ai/server_embedder.h"
#include "core/app_error.h"

#include <QTextStream>

namespace vantrell::cli {

namespace {

struct EmbedRequest {
  QString model;
  QString text;
  ServerChoice server;
};

// Throws AppError with the reason when the arguments do not fit.
EmbedRequest parseEmbedArguments(const QStringList& args) {
  const QCommandLineOption model(QStringLiteral("model"), QString(), QStringLiteral("FILE"));
  const QCommandLineOption server(QStringLiteral("server"), QString(), QStringLiteral("URL"));
  const QCommandLineOption serverModel(QStringLiteral("server-model"), QString(), QStringLiteral("NAME"));
  QCommandLineParser parser;
  readArguments(parser, {model, server, serverModel}, args);
  // Settles how --server, --server-model and --model fit together first, so a conflict between
  // them is reported before a missing or extra text.
  const ServerChoice choice = serverChoice(parser, server, serverModel, model);
  const QStringList words = parser.positionalArguments();
  if (words.size() > 1) throw AppError(QStringLiteral("give the text as one argument (quote it); extra: ") + words[1]);
  // value() is empty both for an option left out and for one given an empty value, so --model ""
  // counts as no model.
  if (parser.value(model).isEmpty() && !choice.chosen())
    throw AppError(QStringLiteral("--model FILE or --server URL is required"));
  if (words.isEmpty()) throw AppError(QStringLiteral("no text given"));
  return {parser.value(model), words.first(), choice};
}

void printVector(QTextStream& out, const QList<float>& vector) {
  constexpr int kShown = 8;
  out << "dimension: " << vector.size() << Qt::endl;
  QStringList first;
  // Stops at the shorter of the vector and kShown: 3 values print as 3, 768 values print as 8.
  for (qsizetype i = 0; i < vector.size() && i < kShown; ++i) first << QString::number(vector[i], 'f', 6);
  out << "first values: " << first.join(QStringLiteral(" ")) << Qt::endl;
}

QCoro::Task<int> printServerEmbedding(EmbedRequest request) {
  QTextStream out(stdout);
  QTextStream err(stderr);
  try {
    QCoro::Task<ServerConnection> connecting = serverConnection(request.server);
    const ServerConnection connection = co_await std::move(connecting);
    ServerEmbedder embedder(connection);
    auto loading = embedder.initialize();
    co_await std::move(loading);
    auto embedding = embedder.generateEmbedding(request.text);
    const QList<float> vector = co_await std::move(embedding);
    printVector(out, vector);
  } catch (const std::exception& e) {
    err << "vantrell-cli: " << errorText(e) << Qt::endl;
    co_return 1;
  }
  co_return 0;
}

QCoro::Task<int> printEmbedding(EmbedRequest request) {
  if (request.server.chosen()) {
    QCoro::Task<int> served = printServerEmbedding(std::move(request));
    const int status = co_await std::move(served);
    co_return status;
  }
  QTextStream out(stdout);
  QTextStream err(stderr);
  // Declared outside the try block because it is disposed after the catch: a coroutine cannot
  // co_await inside a handler.
  GgufEmbedder embedder;
  bool failed = false;
  try {
    auto loading = embedder.initialize(request.model);
    co_await std::move(loading);
    auto embedding = embedder.generateEmbedding(request.text);
    const QList<float> vector = co_await std::move(embedding);
    printVector(out, vector);
  } catch (const std::exception& e) {
    err << "vantrell-cli: " << errorText(e) << Qt::endl;
    failed = true;
  }
  // Also reached when loading or embedding threw; the failure is kept in the flag until the
  // embedder has been released.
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
