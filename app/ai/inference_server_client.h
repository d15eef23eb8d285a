#pragma once

#include "server_connection.h"

#include "core/app_error.h"

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>

#include <functional>
#include <memory>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

namespace vantrell {

class GenerationStop;

// Why a request to an inference server failed, already worded for the user
// (naming the server and the cause). `retryable`: the server said it is busy
// or not ready (429, 503), so the same request may succeed a moment later.
class ServerFault : public AppError {
 public:
  ServerFault(const QString& message, int httpStatus, bool retryable)
      : AppError(message), m_httpStatus(httpStatus), m_retryable(retryable) {}
  int httpStatus() const { return m_httpStatus; }
  bool retryable() const { return m_retryable; }

 private:
  int m_httpStatus;
  bool m_retryable;
};

// HTTP to one OpenAI-compatible inference server: JSON requests and event
// streams, with the server's faults turned into ServerFault messages, busy
// answers (429, 503) retried with backoff, timeouts, and at most
// parallelRequests requests in flight. The certificate of an https server is
// checked against the system's authorities and the one SSL_CERT_FILE names.
// Used from one thread; requests may outlive the client (they hold its state).
class InferenceServerClient {
 public:
  // Retries of a busy answer, after 0.5 s, 1 s and 2 s.
  static constexpr int kRetries = 3;
  static constexpr int kFirstRetryDelayMs = 500;

  explicit InferenceServerClient(ServerConnection connection);
  ~InferenceServerClient();
  InferenceServerClient(const InferenceServerClient&) = delete;
  InferenceServerClient& operator=(const InferenceServerClient&) = delete;

  const ServerConnection& connection() const;
  // "the inference server at <base URL>", for messages.
  QString serverName() const;

  // Throws AppError asking for the URL or the model in the settings when the
  // connection lacks a usable one; `server` names it there ("inference server").
  void requireAddressAndModel(const QString& server) const;

  // GET <base>/models: the ids of the models it serves.
  QCoro::Task<QStringList> listModels();

  // POST <base><path> with a JSON body; the JSON object it answers.
  QCoro::Task<QJsonObject> postJson(QString path, QJsonObject body);

  // POST <base><path> with a JSON body that asks for an event stream: the
  // data of each event, as it arrives, up to "[DONE]". Ending the iteration
  // (destroying the generator) or a request of `stop` closes the request; a
  // stop ends the stream normally. A busy answer before the first event is
  // retried; any fault after it fails the stream, the events so far delivered.
  QCoro::AsyncGenerator<QByteArray> postStream(QString path, QJsonObject body,
                                               std::shared_ptr<GenerationStop> stop = nullptr);

  // Ends every request in flight with "was closed" and refuses new ones.
  void close();

  struct State;

 private:
  std::shared_ptr<State> m_state;
};

}  // namespace vantrell
