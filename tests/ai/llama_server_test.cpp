// The inference-server engines against a real llama-server on the tiny
// models (tests/servers/llama_server): streamed answers, stop, the models
// list, embeddings, and a server that dies mid-answer.

#include "ai/inference_server_client.h"
#include "ai/server_embedder.h"
#include "ai/server_text_engine.h"

#include "ai_test_support.h"
#include "llama_server_instances.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <cmath>

using namespace vantrell;
using namespace vantrell::test;

namespace {

ServerConnection chatServer() {
  ServerConnection c;
  c.baseUrl = QUrl(llamaServerBase("chat"));
  c.model = QStringLiteral("tiny-llama");
  // Only against hangs: a busy machine may keep the server quiet a while.
  c.requestTimeoutMs = c.stallTimeoutMs = kHangGuardMs;
  return c;
}

ServerConnection embedServer() {
  ServerConnection c;
  c.baseUrl = QUrl(llamaServerBase("embed"));
  c.model = QStringLiteral("tiny-embed");
  c.requestTimeoutMs = c.stallTimeoutMs = kHangGuardMs;
  return c;
}

// Reads until `pieces` have arrived, then asks the stop; what arrived.
QStringList readThenStop(ServerTextEngine& engine, int pieces) {
  auto stop = std::make_shared<GenerationStop>();
  QStringList seen;
  auto reading = [&]() -> QCoro::Task<void> {
    QCoro::AsyncGenerator<QString> stream =
        engine.generateStream("Tell me a long story.", PromptFormat::autoFromModel, {.temperature = 0.8, .stop = stop});
    for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) {
      seen << *it;
      if (seen.size() == pieces) stop->request();
    }
  };
  awaitTask(reading());
  return seen;
}

TEST(LlamaServerTest, AnswersStreamPieceByPieceAndAStopEndsThem) {
  ServerTextEngine engine(chatServer());
  awaitTask(engine.initialize(QString(), 0));
  const QStringList pieces = readThenStop(engine, 3);
  // Pieces already on their way still come (as with the local engine); the
  // whole answer would fill the slot's 1024 tokens.
  EXPECT_GE(pieces.size(), 3);
  EXPECT_LT(pieces.size(), 200) << "the stop ended the answer";
  for (const QString& piece : pieces) EXPECT_FALSE(piece.contains("[The server stopped answering"));
  // The slot the stopped request held is free again: a whole answer follows.
  const QString text = awaitTask(engine.generateText("Hi", PromptFormat::autoFromModel, 0.0));
  EXPECT_FALSE(text.isEmpty());
}

TEST(LlamaServerTest, FourRequestsRunAtOnceOnTheFourSlots) {
  ServerTextEngine engine(chatServer());
  int started = 0;
  int finished = 0;
  int mostAtOnce = 0;
  std::vector<QCoro::Task<void>> runs;
  // Captureless: the task keeps its arguments, nothing refers to the closure.
  for (int i = 0; i < 4; ++i) {
    runs.push_back([](ServerTextEngine& e, int& s, int& f, int& most) -> QCoro::Task<void> {
      QCoro::AsyncGenerator<QString> stream = e.generateStream("Count.", PromptFormat::autoFromModel, {});
      bool first = true;
      for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) {
        if (first) {
          first = false;
          // Every stream has its first piece before any has ended.
          most = std::max(most, ++s - f);
        }
      }
      ++f;
    }(engine, started, finished, mostAtOnce));
  }
  for (auto& run : runs) awaitTask(std::move(run));
  EXPECT_EQ(finished, 4);
  EXPECT_GE(mostAtOnce, 2) << "requests overlap instead of queueing behind each other";
}

TEST(LlamaServerTest, TheModelsListNamesTheServedModel) {
  InferenceServerClient client(chatServer());
  EXPECT_TRUE(awaitTask(client.listModels()).contains("tiny-llama"));
}

TEST(LlamaServerTest, EmbeddingsHaveTheModelsLengthAndUnitLength) {
  ServerEmbedder embedder(embedServer());
  awaitTask(embedder.initialize());
  EXPECT_EQ(embedder.embeddingLength(), 384);
  const QList<float> a = awaitTask(embedder.generateEmbedding("The cat sat on the mat.", EmbeddingRole::passage));
  const QList<float> b = awaitTask(embedder.generateEmbedding("The cat sat on the mat.", EmbeddingRole::passage));
  ASSERT_EQ(a.size(), 384);
  double norm = 0;
  for (float v : a) norm += double(v) * v;
  EXPECT_NEAR(std::sqrt(norm), 1.0, 1e-4);
  for (int i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-5) << "the same text, the same vector";
  const QList<QList<float>> many =
      awaitTask(embedder.generateEmbeddings({"one", "two", "three"}, EmbeddingRole::passage));
  ASSERT_EQ(many.size(), 3);
  EXPECT_EQ(many[0].size(), 384);
}

// A private instance, so that killing it leaves the shared ones alone. Its
// one slot holds 4096 tokens: an answer that long is far from done when the
// second piece has arrived.
class OwnLlamaServer {
 public:
  OwnLlamaServer() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    m_port = probe.serverPort();
    probe.close();
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral(VANTRELL_LLAMA_SERVER),
                    {"--host", "127.0.0.1", "--port", QString::number(m_port), "--model", VANTRELL_TINY_LLAMA_PATH,
                     "--threads", "2", "--parallel", "1", "--ctx-size", "4096", "--no-webui",
                     // as tests/servers/llama_server does: plain words only
                     "--grammar", "root ::= [a-zA-Z .,]+"});
  }
  ~OwnLlamaServer() {
    m_process.kill();
    m_process.waitForFinished(kHangGuardMs);
  }
  QString base() const { return QStringLiteral("http://127.0.0.1:%1/v1").arg(m_port); }
  // Until its health check answers 200 (the model loaded).
  bool waitHealthy() {
    QNetworkAccessManager manager;
    bool healthy = false;
    QNetworkReply* inFlight = nullptr;
    const bool ok = waitUntil([&] {
      if (m_process.state() == QProcess::NotRunning) return true;
      if (!inFlight) {
        inFlight = manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/health").arg(m_port))));
        QObject::connect(inFlight, &QNetworkReply::finished, [&] {
          healthy = inFlight->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
          inFlight->deleteLater();
          inFlight = nullptr;
        });
      }
      return healthy;
    });
    return ok && healthy;
  }
  void kill() { m_process.kill(); }

 private:
  quint16 m_port = 0;
  QProcess m_process;
};

TEST(LlamaServerTest, AServerKilledMidAnswerLeavesTheHalfAnswerAndTheReason) {
  OwnLlamaServer server;
  ASSERT_TRUE(server.waitHealthy());
  ServerConnection c;
  c.baseUrl = QUrl(server.base());
  c.model = "tiny-llama";
  c.requestTimeoutMs = c.stallTimeoutMs = kHangGuardMs;
  ServerTextEngine engine(c);
  QStringList pieces;
  auto reading = [&]() -> QCoro::Task<void> {
    QCoro::AsyncGenerator<QString> stream = engine.generateStream("Tell me a long story.", PromptFormat::autoFromModel, {});
    for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) {
      pieces << *it;
      if (pieces.size() == 2) server.kill();
    }
  };
  awaitTask(reading());
  ASSERT_GE(pieces.size(), 3);
  EXPECT_TRUE(pieces.last().startsWith("\n\n[The server stopped answering: the inference server at " + server.base()))
      << pieces.last().toStdString();
  EXPECT_TRUE(pieces.last().endsWith("]"));
}

}  // namespace
