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
  // Its place (from 1) among the nearest vectors and among the best keyword
  // matches of the search; 0 where it was not found that way.
  int meaningRank = 0;
  int keywordRank = 0;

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
