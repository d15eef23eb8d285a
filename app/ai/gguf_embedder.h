#pragma once

#include "model_slot.h"

#include <QList>
#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace vantrell {

class ModelWorker;

// Text embeddings from a GGUF embedding model, on a worker thread of its own.
// Calls are answered in the order they were made. Used from one thread.
class GgufEmbedder {
 public:
  static constexpr int kContextTokens = 512;

  GgufEmbedder();
  ~GgufEmbedder();
  GgufEmbedder(const GgufEmbedder&) = delete;
  GgufEmbedder& operator=(const GgufEmbedder&) = delete;

  // Loads the model with a 512-token context. Fails with the library's load
  // error; nothing stays loaded then.
  QCoro::Task<void> initialize(QString modelPath);

  // The pooled embedding of the whole text, scaled to unit length. A text
  // longer than the context is cut to fit. Fails with "Embedder nicht
  // initialisiert!" when no model is loaded.
  QCoro::Task<QList<float>> generateEmbedding(QString text);

  // Releases model, context and worker. A second call does nothing.
  QCoro::Task<void> dispose();

  bool isLoaded() const;

  // The length of the vectors the loaded model gives (its embedding length);
  // 0 before initialize has finished and after dispose.
  int embeddingLength() const { return m_slot->ready ? m_embeddingLength : 0; }

  using Slot = ModelSlot;

 private:
  std::shared_ptr<Slot> m_slot;
  int m_embeddingLength = 0;
};

}  // namespace vantrell
