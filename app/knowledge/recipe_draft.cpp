/*
 * Converts between slider positions and real values, and turns the edited draft into the recipe an
 * import runs with.
 */
#include "recipe_draft.h"

#include <algorithm>
#include <cmath>

namespace vantrell {

double SteppedRange::valueAt(int position) const {
  const int p = std::clamp(position, 0, divisions);
  // The last position is the maximum exactly, whatever the rounding on the way.
  if (p == divisions) return maximum;
  // For the chunk size, position 1 gives 64 + 286 * 1 / 8 = 99.75, which the recipe cuts to 99.
  return minimum + (maximum - minimum) * p / divisions;
}

int SteppedRange::nearestPosition(double value) const {
  const double step = (maximum - minimum) / divisions;
  // A chunk size of 250 lies 186 / 35.75 = 5.2 steps up, so position 5.
  return std::clamp(int(std::lround((value - minimum) / step)), 0, divisions);
}

RagRecipe RecipeDraft::build() const {
  RagRecipe recipe;
  recipe.name = QLatin1String(kRecipeName);
  recipe.strategy = strategy;
  recipe.maxChunkSize = shownChunkSize();
  recipe.overlap = shownOverlap();
  if (strategy == ChunkingStrategy::regexHierarchical) recipe.separators = QStringList{separator};
  recipe.removeEmptyLines = removeEmptyLines;
  recipe.normalizeWhitespace = normalizeWhitespace;
  recipe.toLowerCase = toLowerCase;
  return recipe;
}

}  // namespace vantrell
