#pragma once

#include <vector>

namespace vantrell {

// How much a ranked list of search candidates tells about one query, from 0
// (nothing stands apart: its order is what chance alone would give) to 1,
// judged from the scores of its candidates alone (higher is better; best
// first), so that it works alike for cosine similarities and BM25 scores.
//
// The best scores of a list that knows nothing about the query are the upper
// tail of its scores by chance, and for the usual tails the spacings
// i·(x_i − x_{i+1}) of the top order statistics behave as independent
// exponentials of one scale. The scale is taken from their median (robust
// against the few large spacings a real separation makes); T, the largest
// spacing in that unit, would by chance reach its value among m spacings
// with p = 1 − (1 − e^−T)^m. The evidence is 0 for p ≥ kChanceLevel, 1 for
// p ≤ kSureLevel, and log-linear in p between. A list whose spacings are
// mostly ties but that has any step at all stands apart wholly (1); one
// without any step, flat, tells nothing (0); one too short to judge
// (fewer than kMinCandidates) counts as telling (1), which leaves the fusion
// its plain reciprocal-rank form.
class ListEvidence {
 public:
  static constexpr int kMinCandidates = 8;
  static constexpr double kChanceLevel = 0.1;
  static constexpr double kSureLevel = 0.001;

  static double of(const std::vector<double>& bestFirst);
};

}  // namespace vantrell
