#pragma once

#include "document_chunk.h"

namespace vantrell {

// A search answer: the chunk (with its document) and its cosine distance to
// the query, 1 − dot of the unit vectors; smaller is closer.
struct ChunkMatch {
  DocumentChunk chunk;
  double distance = 0;
};

}  // namespace vantrell
