#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace vantrell {

// One hit of a tuner search as the tuner shows it.
struct RagSearchResult {
  QString text;
  double distance = 0;  // cosine distance to the query; smaller is closer
  QString documentName;
  int tokenCount = 0;  // UTF-16 length / 4, halves rounded away from zero
  // "report.pdf, p. 12"; the document name alone without pages
  QString citation;
  // For opening the document: empty for one imported before paths were kept.
  QString documentPath;
  std::optional<int> page;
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
