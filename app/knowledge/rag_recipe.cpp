/*
 * Provides two preset recipes for splitting text into chunks, a label for each strategy, and the
 * conversion of a recipe to JSON, where toJson serialises what toMap builds.
 */
#include "rag_recipe.h"

namespace vantrell {

QString chunkingStrategyLabel(ChunkingStrategy strategy) {
  return strategy == ChunkingStrategy::fixedSize ? QStringLiteral("Fixed Size (Token/Words)")
                                                 : QStringLiteral("Structured / Regex");
}

RagRecipe RagRecipe::chatAttachment() {
  return {QStringLiteral("Custom Strategy"), ChunkingStrategy::fixedSize, 1000, 100, {}, true, true, false};
}

RagRecipe RagRecipe::importNode() {
  return {QStringLiteral("Custom Recipe"), ChunkingStrategy::fixedSize, 512, 50, {}, true, true, false};
}

// ordered_json keeps insertion order, so the keys come out in the order assigned here. The
// strategy is written as its enum number, so renumbering the enum changes the output; no
// separators give an empty array.
nlohmann::ordered_json RagRecipe::toMap() const {
  nlohmann::ordered_json map;
  map["name"] = name.toStdString();
  map["strategy"] = int(strategy);
  map["maxChunkSize"] = maxChunkSize;
  map["overlap"] = overlap;
  auto list = nlohmann::ordered_json::array();
  for (const QString& s : separators) list.push_back(s.toStdString());
  map["separators"] = list;
  map["removeEmptyLines"] = removeEmptyLines;
  map["normalizeWhitespace"] = normalizeWhitespace;
  map["toLowerCase"] = toLowerCase;
  return map;
}

QString RagRecipe::toJson() const { return QString::fromStdString(toMap().dump()); }

}  // namespace vantrell
