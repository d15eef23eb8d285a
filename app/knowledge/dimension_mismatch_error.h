#pragma once

#include "core/app_error.h"

namespace vantrell {

// The embedding model gives vectors of another length than those the
// knowledge base holds. Vectors of two lengths cannot be compared, so the
// store takes none of the new ones and searches nothing with them until the
// knowledge base is wiped (which changing the embedder in the settings offers).
// Its own type so that retrieval, which otherwise treats failures as "no
// context", can pass this one on.
class DimensionMismatchError : public AppError {
 public:
  DimensionMismatchError(int embedderLength, int storedLength)
      : AppError(QStringLiteral("The embedding model gives %1-dimension vectors, but the knowledge base holds "
                                "%2-dimension vectors. Change the embedder in the settings to wipe the knowledge "
                                "base, or choose a %2-dimension model.")
                     .arg(embedderLength)
                     .arg(storedLength)),
        m_embedderLength(embedderLength),
        m_storedLength(storedLength) {}

  int embedderLength() const { return m_embedderLength; }
  int storedLength() const { return m_storedLength; }

 private:
  int m_embedderLength;
  int m_storedLength;
};

}  // namespace vantrell
