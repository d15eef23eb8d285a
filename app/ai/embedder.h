#pragma once

#include "embedding_prefixes.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

namespace vantrell {

// Text embeddings as the rest of the system sees them, whichever engine
// computes them (a model in this process, or an inference server); callers
// reach the loaded one through embedderProvider. Calls are answered in the
// order they were made. Used from one thread.
class Embedder {
 public:
  virtual ~Embedder() = default;

  // The embedding of the whole text, scaled to unit length. A text longer
  // than the model takes is cut to fit. Fails when nothing is loaded.
  virtual QCoro::Task<QList<float>> generateEmbedding(QString text) = 0;

  // The embedding of the text as a question or as a passage: with the task
  // prefix the model expects for that role before it (none for most models).
  // Whatever is stored or searched goes through here, so that both sides of a
  // search carry the prefixes the model was trained with.
  virtual QCoro::Task<QList<float>> generateEmbedding(QString text, EmbeddingRole role) = 0;

  // Releases what the embedder holds. A second call does nothing.
  virtual QCoro::Task<void> dispose() = 0;

  virtual bool isLoaded() const = 0;

  // The length of the vectors it gives; 0 while it does not know (before it
  // is ready, after dispose).
  virtual int embeddingLength() const = 0;

  // The task prefixes of the model; empty while nothing is loaded.
  virtual EmbeddingPrefixes prefixes() const = 0;
};

}  // namespace vantrell
