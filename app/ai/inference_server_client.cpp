/*
 * Sends HTTP requests to one inference server and turns each outcome into coroutine results or a
 * ServerFault. A request passes through exchange(), which waits for a free slot, creates a
 * ServerCall and yields what that call puts into a mailbox; answerBytes() and exchangeJson() build
 * whole answers on top of it. Network signals and a timer drive the ServerCall, and the first of
 * them to settle the outcome closes the mailbox. The State, shared by the client, the calls and
 * the coroutines, holds the connection, the slot count and the queue of waiters. The slot must be
 * held before a call is made, and it is given back only after that call is gone.
 */
#include "inference_server_client.h"

#include "local_ai_engine.h"
#include "core/mailbox.h"
#include "server_sent_event_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtNetwork/qtnetworkglobal.h>
#if QT_CONFIG(ssl)
#include <QSslCertificate>
#include <QSslConfiguration>
#endif

#include <chrono>
#include <deque>
#include <optional>
#include <set>

#include <qcoro/qcorotimer.h>

namespace vantrell {

// The most a JSON answer may hold: embeddings of a large batch stay far
// below it, a server sending without end does not fill the memory.
constexpr qint64 kMaxAnswerBytes = 256LL * 1024 * 1024;

class ServerCall;

// Everything a request needs after it has started. Coroutines and calls hold it by shared_ptr, so
// it can outlive the client object.
struct InferenceServerClient::State {
  ServerConnection connection;
  QString name;
  QNetworkAccessManager manager;
#if QT_CONFIG(ssl)
  QSslConfiguration ssl;
#endif
  bool closed = false;
  // Not owning: a call enters itself in its constructor and erases itself in its destructor, so
  // close() can reach every live one.
  std::set<ServerCall*> calls;

  // Requests in flight, and those waiting for one of them to end. A slot
  // passes straight from the request that ends to the next waiter; a waiter
  // that went away before it took the slot hands it on (see Ticket).
  struct Ticket {
    std::weak_ptr<State> state;
    Mailbox<int>::Sender wake;
    // Set by release() when the slot is assigned. Together with `taken` it marks the gap between
    // waking a waiter and the waiter running again; a ticket destroyed in that gap must release
    // the slot, or it would stay counted forever.
    bool handedOver = false;
    bool taken = false;
    ~Ticket() {
      if (handedOver && !taken)
        if (auto s = state.lock()) s->release();
    }
  };
  // Slots in use, including one already handed to a waiter that has not resumed yet.
  int inFlight = 0;
  std::deque<std::weak_ptr<Ticket>> waiting;

  // Serves waiters first come, first served. With a limit of 1, when A ends while B waits, the
  // count stays at 1 and B owns the slot, so a newcomer calling acquire() in between has to queue.
  // The count drops only when nobody is left waiting.
  void release() {
    while (!waiting.empty()) {
      const std::shared_ptr<Ticket> next = waiting.front().lock();
      waiting.pop_front();
      // An expired entry belongs to a waiter whose coroutine was destroyed while still queued; it
      // never had a slot, so it is just dropped.
      if (!next) continue;
      next->handedOver = true;  // inFlight stays: the slot passes on
      next->wake.send(1);
      return;
    }
    --inFlight;
  }

  // The text of a message: the key, should a server echo it, never shows.
  QString scrub(QString text) const {
    // The emptiness check matters: QString::replace with an empty search string would insert the
    // stars between all characters.
    if (!connection.apiKey.isEmpty()) text.replace(connection.apiKey, QStringLiteral("***"));
    return text;
  }
};

namespace {

using State = InferenceServerClient::State;

// Ownership of one slot, returned by the destructor on every way out: normal end, exception or a
// destroyed coroutine. The weak pointer makes this a no-op once the state is gone.
struct Permit {
  std::weak_ptr<State> state;
  ~Permit() {
    if (auto s = state.lock()) s->release();
  }
};

QCoro::Task<std::shared_ptr<Permit>> acquire(std::shared_ptr<State> state) {
  // A limit of 0 or less counts as 1; otherwise every request would queue and no ending request
  // would ever wake one.
  if (state->inFlight < qMax(1, state->connection.parallelRequests)) {
    ++state->inFlight;
  } else {
    Mailbox<int> wake;
    auto ticket = std::make_shared<State::Ticket>();
    ticket->state = state;
    ticket->wake = wake.sender();
    // The queue holds only a weak pointer. The ticket itself lives in this coroutine's frame, so
    // destroying the waiting coroutine is enough to leave the queue.
    state->waiting.push_back(ticket);
    std::optional<int> woken = co_await wake.next();
    (void)woken;
    // From here the Permit is responsible for the slot, and the ticket's destructor must not
    // release it a second time. There is no suspension point between this and the Permit, so the
    // slot cannot be dropped in between. inFlight is not raised here because release() left it
    // unchanged.
    ticket->taken = true;
  }
  // Made only once the slot is ours: its end gives the slot back.
  auto permit = std::make_shared<Permit>();
  permit->state = state;
  co_return permit;
}

// Collapses line breaks and runs of spaces, then cuts to `limit` characters; the ellipsis comes on
// top, so a cut text has limit + 1.
QString oneLine(QString text, int limit = 200) {
  text = text.simplified();
  if (text.size() > limit) text = text.left(limit) + QStringLiteral("…");
  return text;
}

// What a server says about its failure, from the usual error bodies.
QString errorDetail(const QByteArray& body) {
  // Tries {"error":{"message":"x"}}, then {"error":"x"}, then {"message":"x"}. A body that is not
  // a JSON object, or has none of these, is quoted as plain text.
  const QJsonDocument doc = QJsonDocument::fromJson(body);
  if (doc.isObject()) {
    const QJsonObject o = doc.object();
    const QJsonValue error = o.value(QStringLiteral("error"));
    if (error.isObject()) {
      const QString message = error.toObject().value(QStringLiteral("message")).toString();
      if (!message.isEmpty()) return oneLine(message);
    }
    if (error.isString()) return oneLine(error.toString());
    if (const QString message = o.value(QStringLiteral("message")).toString(); !message.isEmpty())
      return oneLine(message);
  }
  return oneLine(QString::fromUtf8(body));
}

}  // namespace

// One HTTP exchange. Its outcome goes to a mailbox: the body (or, for a
// stream, the data of each event), then a close, or a close with the
// ServerFault that ended it. Destroying it closes the request quietly.
class ServerCall : public QObject {
 public:
  ServerCall(std::shared_ptr<State> state, const QString& path, const QByteArray& body, bool stream,
             Mailbox<QByteArray>::Sender out)
      : m_state(std::move(state)), m_stream(stream), m_out(std::move(out)) {
    // Registered before the closed check, because the destructor erases the entry in either case.
    m_state->calls.insert(this);
    if (m_state->closed) {
      failWith(m_state->name + QStringLiteral(" was closed."), 0, false);
      return;
    }
    const ServerConnection& c = m_state->connection;
    QNetworkRequest request(QUrl(c.baseUrl.toString(QUrl::StripTrailingSlash) + path));
    if (!c.apiKey.isEmpty()) request.setRawHeader("Authorization", "Bearer " + c.apiKey.toUtf8());
    request.setRawHeader("Accept", stream ? "text/event-stream" : "application/json");
    // Our own timeouts below know what the request is waiting for.
    request.setTransferTimeout(0);
    // The key goes with every request: never follow a redirect to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
#if QT_CONFIG(ssl)
    if (request.url().scheme() == QLatin1String("https")) request.setSslConfiguration(m_state->ssl);
#endif
    // A null body, not merely an empty one, selects GET. Serialized JSON is at least "{}", so the
    // posting methods never end up here.
    if (body.isNull()) {
      m_reply = m_state->manager.get(request);
    } else {
      request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
      m_reply = m_state->manager.post(request, body);
    }
    connect(m_reply, &QNetworkReply::readyRead, this, [this] { onReadyRead(); });
    connect(m_reply, &QNetworkReply::finished, this, [this] { onFinished(); });
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { onTimeout(); });
    // For a plain answer this limits the whole exchange, as nothing restarts the timer. For a
    // stream it limits the wait for the first event.
    m_timer.start(c.requestTimeoutMs);
  }

  ~ServerCall() override {
    m_state->calls.erase(this);
    closeReply();
  }

  // Ends the exchange as if the server had finished there.
  void endQuietly() {
    // The first outcome wins: each path that settles the exchange checks or sets m_done, so later
    // signals, timeouts or stops have no effect.
    if (m_done) return;
    m_done = true;
    m_timer.stop();
    m_out.close();
    closeReply();
  }

  void failWith(const QString& message, int status, bool retryable) {
    if (m_done) return;
    m_done = true;
    m_timer.stop();
    m_out.close(std::make_exception_ptr(ServerFault(m_state->scrub(message), status, retryable)));
    closeReply();
  }

 private:
  // 0 when no HTTP status has arrived, for example after a refused connection.
  int status() const { return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

  void closeReply() {
    if (!m_reply) return;
    // The order matters: abort() can emit finished() at once, so the pointer is cleared and the
    // signals are disconnected first. deleteLater() is needed because this may run inside a signal
    // of the same reply.
    QNetworkReply* reply = std::exchange(m_reply, nullptr);
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
  }

  void onReadyRead() {
    if (m_done) return;
    const int code = status();
    // The body of a failed stream request is not an event stream. It is collected like a plain
    // answer so that onFinished() can read the server's message from it.
    if (!m_stream || code < 200 || code >= 300) {
      m_body += m_reply->readAll();
      if (m_body.size() > kMaxAnswerBytes)
        failWith(m_state->name + QStringLiteral(" sent an answer larger than %1 MiB.").arg(kMaxAnswerBytes >> 20), code,
                 false);
      return;
    }
    m_events.append(m_reply->readAll());
    try {
      // One read may complete several events or none; the reader keeps an unfinished rest for the
      // next read.
      while (std::optional<ServerSentEvent> event = m_events.take()) {
        if (event->data.trimmed() == QLatin1String("[DONE]")) {
          m_done = true;
          m_timer.stop();
          m_out.close();
          closeReply();
          return;
        }
        m_out.send(event->data.toUtf8());
        m_delivered = true;
        // Each event restarts the timer with the stall limit, which replaces the request limit
        // from the first event on.
        m_timer.start(m_state->connection.stallTimeoutMs);
      }
    } catch (const AppError& e) {
      failWith(m_state->name + QStringLiteral(" sent a broken event stream: ") + e.message(), code, false);
    }
  }

  void onFinished() {
    if (m_done) return;
    // Takes in bytes that came with the end of the reply. They may hold the final "[DONE]" or
    // exceed the size limit, so m_done has to be checked again afterwards.
    onReadyRead();
    if (m_done) return;
    const int code = status();
    const QNetworkReply::NetworkError error = m_reply->error();
    // Checked before the network error, because Qt reports HTTP error statuses as network errors
    // too and the server's own words say more.
    if (code >= 400) {
      failWith(statusMessage(code, errorDetail(m_body)), code, code == 429 || code == 503);
      return;
    }
    if (error != QNetworkReply::NoError && error != QNetworkReply::OperationCanceledError) {
      failWith(networkMessage(error, m_reply->errorString()), code, false);
      return;
    }
    if (m_stream) {
      // A stream ends with "[DONE]"; without it the answer was cut off.
      failWith(m_state->name + QStringLiteral(" ended the stream before the answer was complete."), code, false);
      return;
    }
    m_done = true;
    m_timer.stop();
    // Sent even when empty, so a plain exchange that succeeds delivers exactly one item.
    m_out.send(m_body);
    m_out.close();
  }

  void onTimeout() {
    const ServerConnection& c = m_state->connection;
    // Tells which of the two limits was running. The division by 1000.0 keeps fractions: 1500 ms
    // is shown as 1.5 s.
    if (m_delivered)
      failWith(m_state->name + QStringLiteral(" sent nothing for %1 s.").arg(c.stallTimeoutMs / 1000.0), 0, false);
    else
      failWith(m_state->name + QStringLiteral(" did not answer within %1 s.").arg(c.requestTimeoutMs / 1000.0), 0,
               false);
  }

  QString statusMessage(int code, const QString& detail) const {
    const QString& name = m_state->name;
    const QString http = QStringLiteral(" (HTTP %1)").arg(code);
    // An empty detail leaves out the colon, so the message then ends with the HTTP status.
    const QString more = detail.isEmpty() ? QString() : QStringLiteral(": ") + detail;
    switch (code) {
      case 401:
      case 403:
        return name + QStringLiteral(" refused the request: the API key is missing or wrong") + http + more;
      case 404:
        return name + QStringLiteral(" has no model \"%1\" or no such endpoint").arg(m_state->connection.model) +
               http + more;
      case 429:
        return name + QStringLiteral(" is busy") + http + more;
      case 503:
        return name + QStringLiteral(" is not ready") + http + more;
      default:
        return name + QStringLiteral(" failed") + http + more;
    }
  }

  QString networkMessage(QNetworkReply::NetworkError error, const QString& text) const {
    const QString& name = m_state->name;
    switch (error) {
      case QNetworkReply::ConnectionRefusedError:
        return name + QStringLiteral(" refused the connection (is it running?).");
      case QNetworkReply::HostNotFoundError:
        return name + QStringLiteral(" could not be found: no such host name.");
      case QNetworkReply::RemoteHostClosedError:
        return name + QStringLiteral(" closed the connection before the answer was complete.");
      case QNetworkReply::SslHandshakeFailedError:
        return name + QStringLiteral(" failed the secure connection check: ") + text;
      default:
        return name + QStringLiteral(" could not be reached: ") + text;
    }
  }

  std::shared_ptr<State> m_state;
  bool m_stream;
  Mailbox<QByteArray>::Sender m_out;
  QNetworkReply* m_reply = nullptr;
  QTimer m_timer;
  // A plain answer, or the error body of a stream request; events go to m_events instead.
  QByteArray m_body;
  ServerSentEventReader m_events;
  bool m_delivered = false;
  bool m_done = false;
};

namespace {

// Doubles with each attempt: 500 << 0, 500 << 1 and 500 << 2 milliseconds for attempts 0, 1 and 2.
std::chrono::milliseconds retryDelay(int attempt) {
  return std::chrono::milliseconds(InferenceServerClient::kFirstRetryDelayMs << attempt);
}

// The exchange, retried while the server is busy and nothing has arrived yet.
QCoro::AsyncGenerator<QByteArray> exchange(std::shared_ptr<State> state, QString path, QByteArray body, bool stream,
                                           std::shared_ptr<GenerationStop> stop) {
  QCoro::Task<std::shared_ptr<Permit>> acquiring = acquire(state);
  // Held until the generator ends, through retries and their pauses, so a request that is backing
  // off still occupies its slot.
  const std::shared_ptr<Permit> permit = co_await std::move(acquiring);
  for (int attempt = 0;; ++attempt) {
    // Seen after the wait for a slot and after each pause: a stop requested meanwhile ends the
    // stream normally, without sending anything.
    if (stop && stop->requested()) co_return;
    Mailbox<QByteArray> received;
    auto call = std::make_unique<ServerCall>(state, path, body, stream, received.sender());
    if (stop) {
      // The stop object may outlive this attempt's call, hence the guarded pointer, which becomes
      // null when the call is destroyed.
      stop->onRequest([guarded = QPointer<ServerCall>(call.get())] {
        if (guarded) guarded->endQuietly();
      });
    }
    bool delivered = false;
    std::optional<ServerFault> fault;
    try {
      while (std::optional<QByteArray> data = co_await received.next()) {
        delivered = true;
        co_yield std::move(*data);
      }
    } catch (const ServerFault& f) {
      fault = f;
    }
    if (!fault) co_return;
    // Once data was yielded a retry would repeat it to the consumer, so the fault is final.
    // Otherwise attempts 0 to 2 may be followed by another, and attempt 3 gives up.
    if (delivered || !fault->retryable() || attempt == InferenceServerClient::kRetries) {
      // Faults that follow close() are not reported, as the client itself ended those requests.
      if (!state->closed && state->connection.onFault) state->connection.onFault(fault->message());
      // Here all retries are used up, so the fault is rethrown as not retryable, with their number
      // in the message.
      if (fault->retryable())
        throw ServerFault(fault->message() + QStringLiteral(" (also after %1 retries)").arg(attempt),
                          fault->httpStatus(), false);
      throw *fault;
    }
    // Closes the failed request before the pause rather than after it.
    call.reset();
    QCoro::Task<> pause = QCoro::sleepFor(retryDelay(attempt));
    co_await std::move(pause);
  }
}

// The whole body of a plain (not streamed) exchange.
QCoro::Task<QByteArray> answerBytes(std::shared_ptr<State> state, QString path, QByteArray body) {
  QCoro::AsyncGenerator<QByteArray> answer = exchange(std::move(state), std::move(path), std::move(body), false, nullptr);
  QByteArray bytes;
  for (auto it = co_await answer.begin(); it != answer.end(); co_await ++it) bytes += *it;
  co_return bytes;
}

QCoro::Task<QJsonObject> exchangeJson(std::shared_ptr<State> state, QString path, QByteArray body) {
  // The state is copied, not moved, because the error message below still needs the name.
  QCoro::Task<QByteArray> answering = answerBytes(state, std::move(path), std::move(body));
  const QByteArray bytes = co_await std::move(answering);
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
  // Invalid JSON and valid JSON of another kind, such as an array, both end here. The status is
  // given as 200 because an error status would already have thrown in exchange().
  if (!doc.isObject())
    throw ServerFault(state->name + QStringLiteral(" sent an answer that is not a JSON object: ") +
                          oneLine(QString::fromUtf8(bytes), 80),
                      200, false);
  co_return doc.object();
}

}  // namespace

InferenceServerClient::InferenceServerClient(ServerConnection connection) : m_state(std::make_shared<State>()) {
  m_state->connection = std::move(connection);
  // The name appears in messages, so a user name or password in the URL is left out.
  m_state->name = QStringLiteral("The inference server at ") +
                  m_state->connection.baseUrl.toString(QUrl::RemoveUserInfo | QUrl::StripTrailingSlash);
#if QT_CONFIG(ssl)
  // A copy of the default configuration, so an added authority counts for this client's requests
  // only.
  m_state->ssl = QSslConfiguration::defaultConfiguration();
  // A private authority (a company's own) is trusted beside the system's
  // when the environment names its certificate file, as other tools do.
  const QString extra = qEnvironmentVariable("SSL_CERT_FILE");
  if (!extra.isEmpty()) m_state->ssl.addCaCertificates(QSslCertificate::fromPath(extra, QSsl::Pem));
#endif
}

InferenceServerClient::~InferenceServerClient() { close(); }

const ServerConnection& InferenceServerClient::connection() const { return m_state->connection; }

QString InferenceServerClient::serverName() const { return m_state->name; }

// The request methods do not call this; a caller that wants the friendlier message must do so
// first. The URL is checked before the model.
void InferenceServerClient::requireAddressAndModel(const QString& server) const {
  const ServerConnection& c = m_state->connection;
  if (!c.baseUrl.isValid() || c.baseUrl.scheme().isEmpty() || c.baseUrl.host().isEmpty())
    throw AppError(QStringLiteral("Please enter the %1's URL in the settings.").arg(server));
  if (c.model.isEmpty()) throw AppError(QStringLiteral("Please choose the %1's model in the settings.").arg(server));
}

QCoro::Task<QStringList> InferenceServerClient::listModels() {
  // Keeps the state alive across the await, since the client may be destroyed while the answer is
  // pending; nothing after it may use `this`.
  const std::shared_ptr<State> state = m_state;
  QCoro::Task<QByteArray> answering = answerBytes(state, QStringLiteral("/models"), QByteArray());
  const QByteArray bytes = co_await std::move(answering);
  const QJsonDocument doc = QJsonDocument::fromJson(bytes);
  const QJsonValue data = doc.isObject() ? doc.object().value(QStringLiteral("data")) : QJsonValue();
  // Mostly a URL that leads to something else than the API (a web page, the
  // server's root without /v1).
  if (!data.isArray()) {
    // The start of the answer is quoted to show what the URL really leads to, a web page for
    // instance.
    const QString began = bytes.trimmed().isEmpty() ? QStringLiteral("an empty answer")
                                                     : state->scrub(oneLine(QString::fromUtf8(bytes), 80));
    throw ServerFault(state->name + QStringLiteral(" sent no list of models (is the URL the API's base, such as "
                                                   "http://gpu-box:8080/v1?): ") +
                          began,
                      200, false);
  }
  QStringList ids;
  for (const QJsonValue& model : data.toArray()) {
    const QString id = model.toObject().value(QStringLiteral("id")).toString();
    // Entries without a string id are skipped: [{"id":"a"},{}] gives just "a". An empty array is a
    // valid answer and gives an empty list.
    if (!id.isEmpty()) ids.append(id);
  }
  co_return ids;
}

QCoro::Task<QJsonObject> InferenceServerClient::postJson(QString path, QJsonObject body) {
  // Not a coroutine itself: the body is serialized and the state pointer copied before anything
  // waits, so the returned task does not refer to the client.
  return exchangeJson(m_state, std::move(path), QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QCoro::AsyncGenerator<QByteArray> InferenceServerClient::postStream(QString path, QJsonObject body,
                                                                   std::shared_ptr<GenerationStop> stop) {
  return exchange(m_state, std::move(path), QJsonDocument(body).toJson(QJsonDocument::Compact), true,
                  std::move(stop));
}

void InferenceServerClient::close() {
  // Set before the calls are failed, so a queued request that now gets a freed slot fails in the
  // ServerCall constructor instead of reaching the network.
  m_state->closed = true;
  // A copy, because a call destroyed as a result of its failure erases itself from the original
  // set and would disturb the loop.
  const std::set<ServerCall*> calls = m_state->calls;
  for (ServerCall* call : calls) call->failWith(m_state->name + QStringLiteral(" was closed."), 0, false);
}

}  // namespace vantrell
