#pragma once

#include "chunking_strategy.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

namespace vantrell {

// How one import cleans and cuts its text.
struct RagRecipe {
  QString name;
  ChunkingStrategy strategy = ChunkingStrategy::fixedSize;
  int maxChunkSize = 250;  // fixedSize: words per chunk
  int overlap = 32;  // fixedSize: words repeated from the end of the chunk before
  QStringList separators;  // regexHierarchical: patterns to cut at
  bool removeEmptyLines = true;
  bool normalizeWhitespace = false;
  bool toLowerCase = false;

  // The recipe of a chat attachment and of the knowledge-import node.
  static RagRecipe chatAttachment();
  static RagRecipe importNode();

  // Keys in this order: name, strategy (index), maxChunkSize, overlap,
  // separators, removeEmptyLines, normalizeWhitespace, toLowerCase.
  nlohmann::ordered_json toMap() const;
  QString toJson() const;
};

}  // namespace vantrell
