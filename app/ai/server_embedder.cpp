/*
 * Turns texts into normalized vectors by posting them to an inference server's /embeddings route.
 * Single texts wait in a queue inside the shared State and leave together when flush() runs from a
 * zero timer, while whole lists are cut into batches and sent without the queue. Both ways end in
 * requestBatch(), which checks the answer against the request and records the vector length.
 * initialize() has to succeed before texts are accepted, and dispose() ends that again. The
 * coroutines hold the State by shared pointer, so it outlives the embedder while they wait.
 */
#include "server_embedder.h"

#include "core/mailbox.h"
#include "core/detach.h"
#include "math_utils.h"

#include <QJsonArray>
#include <QTimer>

#include <algorithm>
#include <deque>

namespace vantrell {

struct ServerEmbedder::State {
  std::shared_ptr<InferenceServerClient> client;
  EmbeddingPrefixes prefixes;
  int length = 0;
  bool loaded = false;

  // Texts waiting for the next request, each with where its vector goes.
  struct Pending {
    QString text;
    Mailbox<QList<float>>::Sender out;
  };
  std::deque<Pending> pending;
  bool flushing = false;  // a flush runs or is about to; it takes what arrives meanwhile too
};

namespace {

using State = ServerEmbedder::State;

const QString kNotInitialized = QStringLiteral("Embedder nicht initialisiert!");

QCoro::Task<QList<QList<float>>> requestBatch(std::shared_ptr<State> state, QStringList texts) {
  // Own copy of the pointer: dispose() moves the client out of the state, possibly while this
  // coroutine waits for the answer.
  const std::shared_ptr<InferenceServerClient> client = state->client;
  if (!client) throw AppError(kNotInitialized);
  QJsonObject body{{QStringLiteral("model"), client->connection().model},
                   {QStringLiteral("input"), QJsonArray::fromStringList(texts)},
                   {QStringLiteral("encoding_format"), QStringLiteral("float")}};
  QCoro::Task<QJsonObject> posting = client->postJson(QStringLiteral("/embeddings"), std::move(body));
  const QJsonObject answer = co_await std::move(posting);
  const QJsonArray data = answer.value(QStringLiteral("data")).toArray();
  // With as many items as texts, and each index below in range and unused, every slot of vectors
  // is filled exactly once.
  if (data.size() != texts.size())
    throw ServerFault(client->serverName() + QStringLiteral(" sent %1 embeddings for %2 texts.")
                                                 .arg(data.size())
                                                 .arg(texts.size()),
                      200, false);
  QList<QList<float>> vectors(texts.size());
  QList<bool> seen(texts.size(), false);
  for (qsizetype i = 0; i < data.size(); ++i) {
    const QJsonObject item = data[i].toObject();
    // An item without an index counts by its position; an index that is no whole number reads as
    // -1 and is refused below. Items numbered 1 and 0 for two texts therefore still land beside
    // their own text.
    const qsizetype index = item.contains(QStringLiteral("index")) ? item.value(QStringLiteral("index")).toInt(-1) : i;
    const QJsonArray values = item.value(QStringLiteral("embedding")).toArray();
    if (index < 0 || index >= texts.size() || seen[index] || values.isEmpty())
      throw ServerFault(client->serverName() + QStringLiteral(" sent an embeddings answer that does not fit the request."),
                        200, false);
    seen[index] = true;
    // Until a length is known, a vector is measured against itself and passes.
    const int expected = state->length > 0 ? state->length : int(values.size());
    if (values.size() != expected)
      throw ServerFault(client->serverName() +
                            QStringLiteral(" sent a vector of %1 dimensions where %2 were expected.")
                                .arg(values.size())
                                .arg(expected),
                        200, false);
    QList<float> vector;
    vector.reserve(values.size());
    for (const QJsonValue& v : values) vector.append(float(v.toDouble()));
    vectors[index] = normalizeVector(vector);
  }
  // first() needs at least one text: initialize() sends one, flush() takes at least one from the
  // queue, and generateEmbeddings() never enters its loop for an empty list.
  if (state->length == 0) state->length = int(vectors.first().size());
  co_return vectors;
}

// Sends the queue in batches until it is empty, looking again after each answer. With 70 texts
// queued, 64 go first; the other 6 go next, together with up to 58 that arrived meanwhile.
QCoro::Task<void> flush(std::shared_ptr<State> state) {
  while (!state->pending.empty()) {
    std::vector<State::Pending> batch;
    while (!state->pending.empty() && int(batch.size()) < ServerEmbedder::kBatchSize) {
      batch.push_back(std::move(state->pending.front()));
      state->pending.pop_front();
    }
    QStringList texts;
    for (const State::Pending& p : batch) texts.append(p.text);
    std::exception_ptr failure;
    QList<QList<float>> vectors;
    try {
      QCoro::Task<QList<QList<float>>> asking = requestBatch(state, texts);
      vectors = co_await std::move(asking);
    } catch (...) {
      // A failed request fails only the texts of its own batch; the loop then goes on with the
      // rest of the queue.
      failure = std::current_exception();
    }
    for (size_t i = 0; i < batch.size(); ++i) {
      if (failure) {
        batch[i].out.close(failure);
      } else {
        batch[i].out.send(vectors[qsizetype(i)]);
        batch[i].out.close();
      }
    }
  }
  // Nothing suspends between the last look at the queue and this line, so a text queued later on
  // the same thread finds the flag down and starts a new flush.
  state->flushing = false;
}

}  // namespace

ServerEmbedder::ServerEmbedder(ServerConnection connection) : m_state(std::make_shared<State>()) {
  // Must come before the next line, which moves the connection and its model name away.
  m_state->prefixes = embeddingPrefixesFor(QString(), connection.model);
  m_state->client = std::make_shared<InferenceServerClient>(std::move(connection));
}

ServerEmbedder::~ServerEmbedder() {
  if (m_state->client) m_state->client->close();
}

QCoro::Task<void> ServerEmbedder::initialize() {
  const std::shared_ptr<State> state = m_state;
  state->client->requireAddressAndModel(QStringLiteral("embedding server"));
  QCoro::Task<QList<QList<float>>> probing = requestBatch(state, {QStringLiteral("hello")});
  co_await std::move(probing);
  // Reached only when the probe succeeded; after a fault the embedder stays not loaded and refuses
  // texts.
  state->loaded = true;
}

QCoro::Task<QList<float>> ServerEmbedder::generateEmbedding(QString text) {
  const std::shared_ptr<State> state = m_state;
  if (!state->client || !state->loaded) throw AppError(kNotInitialized);
  Mailbox<QList<float>> vector;
  state->pending.push_back({std::move(text), vector.sender()});
  // Whatever else is asked for in this turn of the event loop rides along.
  if (!state->flushing) {
    // Raised when the flush is scheduled, not when it starts, so further calls in the same turn do
    // not schedule a second one.
    state->flushing = true;
    QTimer::singleShot(0, [state] { detach(flush(state)); });
  }
  std::optional<QList<float>> result = co_await vector.next();
  if (!result) throw AppError(kNotInitialized);
  co_return std::move(*result);
}

QCoro::Task<QList<float>> ServerEmbedder::generateEmbedding(QString text, EmbeddingRole role) {
  // Goes through the same queue, so queries and documents may share a request; each text already
  // carries its own prefix.
  return generateEmbedding(m_state->prefixes.forRole(role) + text);
}

QCoro::Task<QList<QList<float>>> ServerEmbedder::generateEmbeddings(QStringList texts, EmbeddingRole role) {
  const std::shared_ptr<State> state = m_state;
  if (!state->client || !state->loaded) throw AppError(kNotInitialized);
  QList<QList<float>> vectors;
  vectors.reserve(texts.size());
  // Batches go one after another: 130 texts make requests of 64, 64 and 2. A fault in one of them
  // fails the whole call.
  for (qsizetype at = 0; at < texts.size(); at += kBatchSize) {
    QStringList batch = texts.mid(at, kBatchSize);
    for (QString& text : batch) text.prepend(state->prefixes.forRole(role));
    QCoro::Task<QList<QList<float>>> asking = requestBatch(state, batch);
    vectors += co_await std::move(asking);
  }
  co_return vectors;
}

QCoro::Task<void> ServerEmbedder::dispose() {
  m_state->loaded = false;
  // Moving leaves a null pointer in the state, which later calls test for.
  if (auto client = std::move(m_state->client)) client->close();
  co_return;
}

InferenceServerClient& ServerEmbedder::client() { return *m_state->client; }

bool ServerEmbedder::isLoaded() const { return m_state->loaded; }

int ServerEmbedder::embeddingLength() const { return m_state->loaded ? m_state->length : 0; }

EmbeddingPrefixes ServerEmbedder::prefixes() const { return m_state->loaded ? m_state->prefixes : EmbeddingPrefixes(); }

}  // namespace vantrell
