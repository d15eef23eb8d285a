// The inference-server engine against llama-server on one model (default the
// tiny test model; pass another GGUF file):
//  (a) our client's overhead: tokens per second between the first and the last
//      piece as our client sees them against the server's own `timings` for
//      the same requests (goal >= 0.95x), and the time to the first piece our
//      client adds to the server's prompt and first-token time (goal < 5 ms);
//  (b) aggregate tokens per second with 1, 2 and 4 requests at once against
//      the 4-slot server, and the same prompt in-process for comparison.
// Starts its own llama-server on a free loopback port.

#include "ai/gguf_text_engine.h"
#include "ai/inference_server_client.h"
#include "ai/server_text_engine.h"

#include "bench_support.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

#include <cstdio>
#include <vector>

using namespace vantrell;
using namespace vantrell::bench;
using vantrell::test::awaitTask;

namespace {

constexpr int kTokens = 200;
const QString kPrompt = QStringLiteral("Tell me a long story about a lighthouse.");
// The random-weight models' free output is not always valid text, which the
// server's reply parser refuses; plain words keep every answer whole.
const char kGrammar[] = "root ::= [a-zA-Z .,]+";

struct Measured {
  double clientTokensPerSecond = 0;
  double serverTokensPerSecond = 0;
  double addedFirstPieceMs = 0;
};

// One streamed request through the client, as the engine makes it, with the
// server's timings from its last event.
QCoro::Task<Measured> measureOne(InferenceServerClient& client, QJsonObject body) {
  const auto sent = Clock::now();
  QCoro::AsyncGenerator<QByteArray> events = client.postStream(QStringLiteral("/chat/completions"), body);
  Clock::time_point first{}, last{};
  int pieces = 0;
  QJsonObject timings;
  for (auto it = co_await events.begin(); it != events.end(); co_await ++it) {
    const QJsonObject chunk = QJsonDocument::fromJson(*it).object();
    if (chunk.contains(QStringLiteral("timings"))) timings = chunk.value(QStringLiteral("timings")).toObject();
    const QJsonArray choices = chunk.value(QStringLiteral("choices")).toArray();
    if (choices.isEmpty()) continue;
    if (choices.first().toObject().value(QStringLiteral("delta")).toObject().value(QStringLiteral("content")).toString().isEmpty())
      continue;
    const auto now = Clock::now();
    if (pieces++ == 0) first = now;
    last = now;
  }
  Measured m;
  // Ours between the first and the last piece; the server's over its
  // generation time.
  if (pieces > 1) m.clientTokensPerSecond = (pieces - 1) / seconds(last - first);
  m.serverTokensPerSecond = timings.value(QStringLiteral("predicted_per_second")).toDouble();
  // The first token is sampled from the prompt's own logits, so the server
  // has it once the prompt is decoded; counting one generation step more
  // made the added time negative for models slower per token than the tiny one.
  const double serverFirstMs = timings.value(QStringLiteral("prompt_ms")).toDouble();
  m.addedFirstPieceMs = seconds(first - sent) * 1e3 - serverFirstMs;
  co_return m;
}

QCoro::Task<int> countPieces(ServerTextEngine& engine) {
  QCoro::AsyncGenerator<QString> stream = engine.generateStream(kPrompt, PromptFormat::autoFromModel, {});
  int pieces = 0;
  for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) ++pieces;
  co_return pieces;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString model = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(VANTRELL_TINY_LLAMA_PATH);
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  const quint16 port = probe.serverPort();
  probe.close();
  const int threads = qEnvironmentVariableIntValue("VANTRELL_LLAMA_THREADS") > 0
                          ? qEnvironmentVariableIntValue("VANTRELL_LLAMA_THREADS")
                          : 4;
  // The local engine reads its thread count once, from here; left to itself it
  // takes every core, which on a loaded machine is far slower than the server.
  qputenv("VANTRELL_LLAMA_THREADS", QByteArray::number(threads));
  QProcess server;
  server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // Each slot holds the prompt and kTokens, however the answer goes.
  server.start(QStringLiteral(VANTRELL_LLAMA_SERVER),
               {"--host", "127.0.0.1", "--port", QString::number(port), "--model", model, "--threads",
                QString::number(threads), "--parallel", "4", "--ctx-size", QString::number(4 * (kTokens + 256)),
                "--no-webui", "--log-disable", "--grammar", kGrammar});
  QNetworkAccessManager manager;
  bool healthy = false;
  while (!healthy && server.state() != QProcess::NotRunning) {
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/health").arg(port))));
    (void)QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000);
    healthy = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    reply->deleteLater();
    if (!healthy) QTest::qWait(100);
  }
  if (!healthy) {
    std::fprintf(stderr, "llama-server did not start\n");
    return 1;
  }
  ServerConnection connection;
  connection.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(port));
  connection.model = QStringLiteral("bench");
  ServerTextEngine engine(connection);
  QJsonObject body = engine.requestBody(kPrompt, {});
  body[QStringLiteral("max_tokens")] = kTokens;
  body[QStringLiteral("ignore_eos")] = true;
  InferenceServerClient client(connection);

  std::printf("server_engine on %s, %d tokens per answer, %d threads\n", qPrintable(model), kTokens, threads);
  std::vector<double> ratios, added;
  awaitTask(measureOne(client, body));  // warm-up
  for (int i = 0; i < 8; ++i) {
    const Measured m = awaitTask(measureOne(client, body));
    ratios.push_back(m.clientTokensPerSecond / m.serverTokensPerSecond);
    added.push_back(m.addedFirstPieceMs);
  }
  std::printf("(a) client tokens/s vs server's timings: %.3fx median (goal >= 0.95x)\n", median(ratios));
  std::printf("    time to first piece added by our client: %.2f ms median (goal < 5 ms)\n", median(added));

  // (b) through the engine itself, several at once. Its answers run to the
  // slot's context; the pieces are counted.
  for (int concurrent : {1, 2, 4}) {
    const auto start = Clock::now();
    std::vector<QCoro::Task<int>> runs;
    for (int i = 0; i < concurrent; ++i) runs.push_back(countPieces(engine));
    int pieces = 0;
    for (auto& run : runs) pieces += awaitTask(std::move(run));
    std::printf("(b) %d at once: %8.1f tokens/s aggregate (%d pieces)\n", concurrent, pieces / secondsSince(start),
                pieces);
  }
  server.kill();
  server.waitForFinished();

  // The same prompt in-process, on as many threads as the server had, and
  // counted as (a) counts: from the first piece to the last, so the prompt's
  // decoding is the time to the first piece, not a share of the rate. The
  // local engine stops at the model's end token, so its answers are shorter.
  // Its rate counts sampled tokens, as the server's timings do: without the
  // server's grammar the random-weight model writes many bytes that are no
  // text on their own, which the engine holds back and hands on together, so
  // pieces are fewer than tokens.
  GgufTextEngine local;
  awaitTask(local.initialize(model, kTokens + 256));
  awaitTask(local.generateText(kPrompt, PromptFormat::autoFromModel, 0.7));  // warm-up
  std::vector<double> rates, pieceRates, firsts;
  int localPieces = 0;
  qint64 localTokens = 0;
  for (int i = 0; i < 8; ++i) {
    const auto start = Clock::now();
    Clock::time_point first{}, last{};
    const qint64 before = local.generatedTokenCount();
    qint64 atFirst = 0, atLast = 0;
    int pieces = 0;
    QCoro::AsyncGenerator<QString> stream = local.generateStream(kPrompt, PromptFormat::autoFromModel, {});
    auto counting = [&]() -> QCoro::Task<void> {
      for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) {
        last = Clock::now();
        atLast = local.generatedTokenCount();
        if (pieces++ == 0) {
          first = last;
          atFirst = atLast;
        }
      }
    };
    awaitTask(counting());
    localPieces += pieces;
    localTokens += local.generatedTokenCount() - before;
    if (pieces > 1) {
      rates.push_back(double(atLast - atFirst) / seconds(last - first));
      pieceRates.push_back((pieces - 1) / seconds(last - first));
    }
    if (pieces > 0) firsts.push_back(seconds(first - start) * 1000);
  }
  std::printf("    in-process, one answer: %8.1f tokens/s median (%.1f pieces/s), first piece after %.2f ms median "
              "(%lld tokens, %d pieces in 8)\n",
              rates.empty() ? 0.0 : median(rates), pieceRates.empty() ? 0.0 : median(pieceRates),
              firsts.empty() ? 0.0 : median(firsts), static_cast<long long>(localTokens), localPieces);
  awaitTask(local.dispose());
  return 0;
}
