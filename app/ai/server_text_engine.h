#pragma once

#include "inference_server_client.h"
#include "local_ai_engine.h"

#include <memory>

namespace vantrell {

// The text engine of an OpenAI-compatible inference server: answers stream
// from POST /chat/completions, piece by piece as the server sends them. The
// server applies the model's template, so the prompt format is not used.
// Requests do not queue behind each other beyond the connection's parallel
// requests. Used from one thread.
class ServerTextEngine : public LocalAIEngine {
 public:
  static constexpr int kMaxNewTokens = 4096;

  explicit ServerTextEngine(ServerConnection connection);
  ~ServerTextEngine() override;

  // Nothing to load: the model lives on the server. Refuses a connection
  // without a base URL or model name.
  QCoro::Task<void> initialize(QString modelPath, int contextWindow) override;
  // A fault before the first piece fails the stream with the server's
  // message; after it, the stream ends with the half answer and the line
  // "[The server stopped answering: <reason>]".
  QCoro::AsyncGenerator<QString> generateStream(QString prompt, PromptFormat format,
                                                StreamOptions options = {}) override;
  QCoro::Task<void> dispose() override;

  // The request body generateStream sends (for tests and the benchmark):
  // the conversation as messages with our roles mapped ("ai" is the
  // assistant), every system turn joined into the leading system message.
  QJsonObject requestBody(const QString& prompt, const StreamOptions& options) const;

  InferenceServerClient& client() { return *m_client; }

 private:
  std::shared_ptr<InferenceServerClient> m_client;
};

}  // namespace vantrell
