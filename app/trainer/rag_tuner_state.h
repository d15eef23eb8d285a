#pragma once

#include <QList>
#include <QString>

namespace vantrell {

// One hit of a tuner search as the tuner shows it.
struct RagSearchResult {
  QString text;
  double distance = 0;  // cosine distance to the query; smaller is closer
  QString documentName;
  int tokenCount = 0;  // UTF-16 length / 4, halves rounded away from zero

  bool operator==(const RagSearchResult&) const = default;
};

struct RagTunerState {
  bool isSearching = false;
  QList<RagSearchResult> results;
  int topK = 3;  // 1 to 10
  QString errorMessage;

  bool operator==(const RagTunerState&) const = default;
};

}  // namespace vantrell
