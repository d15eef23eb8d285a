#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace vantrell {

// One training pair made from a chunk.
struct DatasetPair {
  QString instruction;
  QString output;

  friend bool operator==(const DatasetPair&, const DatasetPair&) = default;
};

// The dataset builder's run. Immutable: a change makes a new record.
struct DatasetBuilderState {
  bool isGenerating = false;
  double progress = 0.0;  // share of the chunks processed, 0.0 to 1.0
  QList<DatasetPair> generatedPairs;
  QString currentStatus = QStringLiteral("Ready");

  struct Patch {
    std::optional<bool> isGenerating;
    std::optional<double> progress;
    std::optional<QList<DatasetPair>> generatedPairs;
    std::optional<QString> currentStatus;
  };

  DatasetBuilderState copyWith(const Patch& p) const {
    return {p.isGenerating.value_or(isGenerating), p.progress.value_or(progress),
            p.generatedPairs.value_or(generatedPairs), p.currentStatus.value_or(currentStatus)};
  }

  friend bool operator==(const DatasetBuilderState&, const DatasetBuilderState&) = default;
};

}  // namespace vantrell
