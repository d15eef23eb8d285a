#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace vantrell {

// Where an OpenAI-compatible inference server is and how to talk to it.
// The key is a secret: it goes into the Authorization header and nowhere
// else (no message, log or exception names it).
struct ServerConnection {
  // The API's base, e.g. http://gpu-box:8080/v1; paths such as
  // /chat/completions are appended to it.
  QUrl baseUrl;
  QString apiKey;
  QString model;
  // How long a request may take until its answer (for a stream: its first
  // piece) arrives.
  int requestTimeoutMs = 120'000;
  // How long a stream may stay silent between pieces.
  int stallTimeoutMs = 30'000;
  // Requests in flight at once; more wait for one of them to end.
  int parallelRequests = 4;
  // Told of each request that failed for good (after its retries), with the
  // message; not of requests ended by closing. Lets the engine state ask
  // the server again.
  std::function<void(const QString& message)> onFault;
};

}  // namespace vantrell
