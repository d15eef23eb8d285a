// The import's text steps with both recipe kinds. Input: one byte of recipe
// options, then separator patterns one per line up to a NUL, then the text.
// Whatever the text, capped chunks are non-empty, trimmed and at most
// kMaxChunkChars long.
#include "fuzz_support.h"

#include "knowledge/text_chunker.h"

using namespace vantrell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t options = data[0];
  const uint8_t sizes = data[1];
  const auto [separatorBytes, textBytes] = fuzz::splitAtNul(fuzz::bytes(data + 2, size - 2));

  RagRecipe recipe;
  recipe.strategy = options & 1 ? ChunkingStrategy::regexHierarchical : ChunkingStrategy::fixedSize;
  recipe.removeEmptyLines = options & 2;
  recipe.normalizeWhitespace = options & 4;
  recipe.toLowerCase = options & 8;
  // Small sizes and overlaps at or above the size are the interesting ones.
  recipe.maxChunkSize = 1 + (sizes & 0x1f);
  recipe.overlap = (sizes >> 5) * 6;
  if (options & 16) recipe.overlap = recipe.maxChunkSize;
  if (recipe.strategy == ChunkingStrategy::regexHierarchical && !separatorBytes.isEmpty())
    recipe.separators = QString::fromUtf8(separatorBytes).split(u'\n');

  const QString cleaned = text_chunker::clean(QString::fromUtf8(textBytes), recipe);
  const QStringList chunks = text_chunker::capLength(text_chunker::chunk(cleaned, recipe));
  for (const QString& chunk : chunks) {
    fuzz::check(!chunk.isEmpty(), "an empty chunk was kept");
    fuzz::check(chunk.size() <= text_chunker::kMaxChunkChars, "a chunk is longer than the cap");
    fuzz::check(chunk == chunk.trimmed(), "a chunk is not trimmed");
  }
  return 0;
}
