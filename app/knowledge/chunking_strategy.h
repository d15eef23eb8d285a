#pragma once

#include <QString>

namespace vantrell {

// How an import cuts a text; the values are the indices of the recipe's map form.
enum class ChunkingStrategy { fixedSize = 0, regexHierarchical = 1 };

// The label in the recipe dialog.
QString chunkingStrategyLabel(ChunkingStrategy strategy);

}  // namespace vantrell
