#pragma once

#include <cstddef>
#include <vector>

namespace vantrell {

// How much weight a ranked list of search candidates deserves on one query:
// 0 when its best score stands no further above the scores of the chunks
// searched than the best of that many would by chance, more the further it
// stands above them. Judged from scores alone (higher is better), so that it
// works alike for cosine similarities and BM25 scores.
//
// `best` is the list's best score; `scores` those of the chunks searched, or
// of an even sample of them, with `zeros` more chunks scoring 0 (the chunks
// that no keyword matches); `population` the number of chunks searched.
// With z the best score's distance above their mean in standard deviations,
// the weight is −log₁₀(population · Q(z)), Q the normal's upper tail: how
// many decimal digits less likely it is that the best of that many scores
// of a list that knows nothing reaches z (at least 0, at most kMaxWeight).
// A vector list at chance weighs about 0; a keyword list of a code that one
// chunk of thousands holds, hundreds. A list whose best stands above scores
// that are all alike gets kMaxWeight; one whose best is no better than them
// 0. Fewer than kMinPopulation chunks are too few to judge: weight 1, which
// leaves the fusion its plain reciprocal-rank form.
class ListEvidence {
 public:
  static constexpr std::size_t kMinPopulation = 8;
  static constexpr double kMaxWeight = 1000;

  static double weight(double best, const std::vector<double>& scores, std::size_t zeros, std::size_t population);
};

}  // namespace vantrell
