#pragma once

#include "embedder.h"
#include "inference_server_client.h"

#include <QStringList>

#include <memory>

namespace vantrell {

// Embeddings from an OpenAI-compatible inference server (POST /embeddings).
// Texts asked for while a request is on its way go together in the next one,
// up to kBatchSize each. The vector length is the first answer's; a later
// vector of another length is refused. The task prefixes follow the model's
// name. Vectors are scaled to unit length, as the local embedder's are.
class ServerEmbedder : public Embedder {
 public:
  static constexpr int kBatchSize = 64;

  explicit ServerEmbedder(ServerConnection connection);
  ~ServerEmbedder() override;

  // Embeds one short text to learn the vector length (and that the server
  // answers); fails with the server's fault.
  QCoro::Task<void> initialize();

  QCoro::Task<QList<float>> generateEmbedding(QString text) override;
  QCoro::Task<QList<float>> generateEmbedding(QString text, EmbeddingRole role) override;
  // The embeddings of many texts, sent in batches of kBatchSize.
  QCoro::Task<QList<QList<float>>> generateEmbeddings(QStringList texts, EmbeddingRole role);
  QCoro::Task<void> dispose() override;

  bool isLoaded() const override;
  int embeddingLength() const override;
  EmbeddingPrefixes prefixes() const override;

  InferenceServerClient& client();

  struct State;

 private:
  std::shared_ptr<State> m_state;
};

}  // namespace vantrell
