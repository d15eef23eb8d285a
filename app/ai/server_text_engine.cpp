/*
 * Answers prompts through an inference server's /chat/completions route. requestBody() turns
 * history, prompt and sampling options into one JSON body, and stream() posts it and yields the
 * text of each event. generateStream() hands these pieces on and keeps a half answer when the
 * server fails midway, while generateText() collects them and lets the fault through. Both give
 * the client to the generator, so a running stream does not depend on the engine's own pointer.
 * After dispose() that pointer is null and new requests fail.
 */
#include "server_text_engine.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <optional>

namespace vantrell {
namespace {

const QString kNotInitialized = QStringLiteral("Modell nicht initialisiert!");

QJsonObject message(const QString& role, const QString& content) {
  return QJsonObject{{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
}

// Our stored roles as the chat API names them.
QString apiRole(const QString& role) {
  // Every other role becomes "user"; system turns never get here, as requestBody() sorts them out
  // first.
  if (role == QLatin1String("ai") || role == QLatin1String("assistant")) return QStringLiteral("assistant");
  return QStringLiteral("user");
}

// The text of one streamed chunk; nothing for chunks without text (the role
// announcement, the finish reason, usage).
QString chunkText(const QJsonObject& chunk) {
  const QJsonArray choices = chunk.value(QStringLiteral("choices")).toArray();
  if (choices.isEmpty()) return {};
  const QJsonObject choice = choices.first().toObject();
  // Chunks without a delta object are read by their "text" field instead. A missing or null
  // content gives an empty string, which stream() skips.
  const QJsonValue delta = choice.value(QStringLiteral("delta"));
  if (delta.isObject()) return delta.toObject().value(QStringLiteral("content")).toString();
  return choice.value(QStringLiteral("text")).toString();
}

QString lowerFirst(QString text) {
  if (!text.isEmpty()) text[0] = text[0].toLower();
  return text;
}

// keepHalfAnswer: a fault after the first piece ends the stream with the
// line about it instead of failing it. A reader watching the answer grow
// (the chat) keeps what came; one that takes the whole answer as a result
// would pass a cut-off text on as if it were complete, so it gets the fault.
QCoro::AsyncGenerator<QString> stream(std::shared_ptr<InferenceServerClient> client, QJsonObject body,
                                      std::shared_ptr<GenerationStop> stop, bool keepHalfAnswer) {
  if (!client) throw AppError(kNotInitialized);
  QCoro::AsyncGenerator<QByteArray> events =
      client->postStream(QStringLiteral("/chat/completions"), std::move(body), std::move(stop));
  bool delivered = false;
  // Carries the reason out of the catch block, because C++ allows no co_yield inside a handler.
  std::optional<QString> stoppedAnswering;
  try {
    for (auto it = co_await events.begin(); it != events.end(); co_await ++it) {
      const QByteArray data = *it;
      const QJsonDocument doc = QJsonDocument::fromJson(data);
      if (!doc.isObject())
        throw ServerFault(client->serverName() + QStringLiteral(" sent an event that is not JSON: ") +
                              QString::fromUtf8(data.left(80)),
                          200, false);
      const QJsonObject chunk = doc.object();
      if (chunk.contains(QStringLiteral("error"))) {
        const QJsonValue error = chunk.value(QStringLiteral("error"));
        // The error may be an object with a message or a plain value; both are accepted.
        const QString detail = error.isObject() ? error.toObject().value(QStringLiteral("message")).toString()
                                                : error.toVariant().toString();
        throw ServerFault(client->serverName() + QStringLiteral(" reported an error: ") + detail, 200, false);
      }
      QString piece = chunkText(chunk);
      if (piece.isEmpty()) continue;
      // Set only by a piece with text, so a fault right after the role announcement still fails
      // the stream.
      delivered = true;
      co_yield piece;
    }
  } catch (const ServerFault& fault) {
    // Only a ServerFault can end in a half answer; other exceptions pass through even after text
    // was delivered.
    if (!delivered || !keepHalfAnswer) throw;
    // The message continues a sentence after a colon, hence the small first letter.
    stoppedAnswering = lowerFirst(fault.message());
  }
  if (stoppedAnswering) {
    QString line = QStringLiteral("\n\n[The server stopped answering: ") + *stoppedAnswering + QStringLiteral("]");
    co_yield line;
  }
}

}  // namespace

ServerTextEngine::ServerTextEngine(ServerConnection connection)
    : m_client(std::make_shared<InferenceServerClient>(std::move(connection))) {}

ServerTextEngine::~ServerTextEngine() = default;

QCoro::Task<void> ServerTextEngine::initialize(QString modelPath, int contextWindow) {
  (void)modelPath;
  (void)contextWindow;
  m_client->requireAddressAndModel(QStringLiteral("inference server"));
  co_return;
}

// Rearranges the conversation without losing the order within each kind. History of system "A",
// user "hi", ai "yo", system "B" with the prompt "go" becomes system "A\n\nB", user "hi",
// assistant "yo", user "go".
QJsonObject ServerTextEngine::requestBody(const QString& prompt, const StreamOptions& options) const {
  QStringList system;
  QJsonArray turns;
  for (const PromptTurn& turn : options.history) {
    if (turn.role == QLatin1String("system")) {
      if (!turn.content.isEmpty()) system.append(turn.content);
      continue;
    }
    turns.append(message(apiRole(turn.role), turn.content));
  }
  // The prompt is added after the history, so the options must not already hold it as a turn, or
  // it would be sent twice.
  turns.append(message(QStringLiteral("user"), prompt));
  // Many models' templates accept a system message only in first place.
  QJsonArray messages;
  // Without any system text no system message is sent, rather than an empty one.
  if (!system.isEmpty()) messages.append(message(QStringLiteral("system"), system.join(QStringLiteral("\n\n"))));
  for (const QJsonValue& turn : turns) messages.append(turn);
  return QJsonObject{
      {QStringLiteral("model"), m_client->connection().model},
      {QStringLiteral("messages"), messages},
      {QStringLiteral("stream"), true},
      {QStringLiteral("temperature"), options.temperature},
      {QStringLiteral("top_p"), options.topP},
      {QStringLiteral("top_k"), options.topK},
      {QStringLiteral("repeat_penalty"), options.repeatPenalty},
      {QStringLiteral("max_tokens"), kMaxNewTokens},
  };
}

QCoro::AsyncGenerator<QString> ServerTextEngine::generateStream(QString prompt, PromptFormat format,
                                                                StreamOptions options) {
  (void)format;
  // Fails lazily, at the first iteration, like every stream.
  const QJsonObject body = m_client ? requestBody(prompt, options) : QJsonObject();
  // This method is no coroutine itself: the body is built at the call, and later changes to the
  // engine do not alter it. With no client the body is empty and stream() throws when first
  // iterated.
  return stream(m_client, body, std::move(options.stop), true);
}

QCoro::Task<QString> ServerTextEngine::generateText(QString prompt, PromptFormat format, double temperature,
                                                    TextOptions options) {
  (void)format;
  const StreamOptions sampling = textSampling(temperature, std::move(options));
  const QJsonObject body = m_client ? requestBody(prompt, sampling) : QJsonObject();
  // No stop handle is passed, so this request cannot be stopped through one. The false makes a
  // fault after the first piece throw from the loop below, and the text gathered so far is
  // dropped.
  auto pieces = stream(m_client, body, nullptr, false);
  QString text;
  for (auto it = co_await pieces.begin(); it != pieces.end(); co_await ++it) text += *it;
  co_return text.trimmed();
}

QCoro::Task<void> ServerTextEngine::dispose() {
  // Streams under way hold their own pointer to the same client, so they are affected by its
  // closing but not left without it. client() dereferences the pointer and must not be called
  // after this.
  if (auto client = std::move(m_client)) client->close();
  co_return;
}

}  // namespace vantrell
