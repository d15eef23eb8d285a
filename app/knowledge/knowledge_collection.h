#pragma once

#include <QString>

namespace vantrell {

// A bookshelf. Names beginning with kSessionPrefix belong to the hidden
// per-chat-session shelves and are never listed.
struct KnowledgeCollection {
  static constexpr const char* kSessionPrefix = "__session_";

  qint64 id = 0;  // 0 until first stored
  QString name;
  QString description;
  QString colorHex;  // "#RRGGBB"

  friend bool operator==(const KnowledgeCollection&, const KnowledgeCollection&) = default;
};

}  // namespace vantrell
