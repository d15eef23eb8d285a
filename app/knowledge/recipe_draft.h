#pragma once

#include "chunking_strategy.h"
#include "rag_recipe.h"

#include <QString>

namespace vantrell {

// A slider that stops at divisions + 1 evenly spaced positions from minimum
// to maximum (position 0 is the minimum).
struct SteppedRange {
  double minimum;
  double maximum;
  int divisions;

  int lastPosition() const { return divisions; }
  double valueAt(int position) const;
  // The position whose value lies nearest to value (where a value that is no
  // position, such as an initial one, puts the handle).
  int nearestPosition(double value) const;
};

// What the recipe dialog edits before an import, and the recipe it builds.
// The slider values are reals (positions such as 99.75) until the recipe cuts
// them to whole numbers.
class RecipeDraft {
 public:
  // (350 − 64) / 32 and 100 / 32, cut to whole numbers.
  static constexpr SteppedRange kChunkSizeRange{64, 350, 8};
  static constexpr SteppedRange kOverlapRange{0, 100, 3};
  static constexpr const char* kRecipeName = "Custom Strategy";
  // The characters backslash and n: a pattern matching a line feed.
  static constexpr const char* kInitialSeparator = "\\nDiagnose:\\n";

  ChunkingStrategy strategy = ChunkingStrategy::fixedSize;
  double chunkSize = 250;
  double overlap = 32;
  bool removeEmptyLines = true;
  bool normalizeWhitespace = false;
  bool toLowerCase = false;
  QString separator = QLatin1String(kInitialSeparator);

  void moveChunkSizeTo(int position) { chunkSize = kChunkSizeRange.valueAt(position); }
  void moveOverlapTo(int position) { overlap = kOverlapRange.valueAt(position); }

  // The slider values as shown and as the recipe takes them: cut, not rounded.
  int shownChunkSize() const { return int(chunkSize); }
  int shownOverlap() const { return int(overlap); }

  // The recipe "Process & Import" confirms. The sizes are taken under either
  // strategy; the separator field only under the structured one, as its one
  // pattern (an empty field gives one empty pattern).
  RagRecipe build() const;
};

}  // namespace vantrell
