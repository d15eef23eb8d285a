#pragma once

#include "document_chunk.h"

namespace vantrell {

// A search answer: the chunk (with its document) and its cosine distance to
// the query, 1 − dot of the unit vectors; smaller is closer. A hybrid search
// also tells how it found the chunk: its place (from 1) among the nearest
// vectors and among the best keyword matches, 0 where it was not among them.
struct ChunkMatch {
  DocumentChunk chunk;
  double distance = 0;
  int meaningRank = 0;
  int keywordRank = 0;
};

}  // namespace vantrell
