#pragma once

#include "embedder.h"
#include "embedding_prefixes.h"
#include "model_slot.h"

#include <QList>
#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace vantrell {

class ModelWorker;

// Text embeddings from a GGUF embedding model, on a worker thread of its own.
// Calls are answered in the order they were made. Used from one thread.
class GgufEmbedder : public Embedder {
 public:
  static constexpr int kContextTokens = 512;

  GgufEmbedder();
  ~GgufEmbedder() override;
  GgufEmbedder(const GgufEmbedder&) = delete;
  GgufEmbedder& operator=(const GgufEmbedder&) = delete;

  // Loads the model with a 512-token context. Fails with the library's load
  // error; nothing stays loaded then.
  QCoro::Task<void> initialize(QString modelPath);

  // The pooled embedding of the whole text, scaled to unit length. A text
  // longer than the context is cut to fit. Fails with "Embedder nicht
  // initialisiert!" when no model is loaded.
  QCoro::Task<QList<float>> generateEmbedding(QString text) override;

  // The embedding of the text as a question or as a passage: with the task
  // prefix the model expects for that role before it (none for most models).
  // Whatever is stored or searched goes through here, so that both sides of a
  // search carry the prefixes the model was trained with.
  QCoro::Task<QList<float>> generateEmbedding(QString text, EmbeddingRole role) override;

  // Releases model, context and worker. A second call does nothing.
  QCoro::Task<void> dispose() override;

  bool isLoaded() const override;

  // The length of the vectors the loaded model gives (its embedding length);
  // 0 before initialize has finished and after dispose.
  int embeddingLength() const override { return m_slot->ready ? m_embeddingLength : 0; }

  // The task prefixes of the loaded model, read from its metadata once on
  // load; empty before initialize has finished and after dispose.
  EmbeddingPrefixes prefixes() const override { return m_slot->ready ? m_prefixes : EmbeddingPrefixes(); }

  using Slot = ModelSlot;

 private:
  std::shared_ptr<Slot> m_slot;
  int m_embeddingLength = 0;
  EmbeddingPrefixes m_prefixes;
};

}  // namespace vantrell
