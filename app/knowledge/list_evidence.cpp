#include "list_evidence.h"

#include <algorithm>
#include <cmath>

namespace vantrell {

double ListEvidence::weight(double best, const std::vector<double>& scores, std::size_t zeros,
                            std::size_t population) {
  const double count = double(scores.size() + zeros);
  if (population < kMinPopulation || count < 2) return 1.0;
  double sum = 0;
  for (double s : scores) sum += s;
  const double mean = sum / count;
  double squares = double(zeros) * mean * mean;
  for (double s : scores) squares += (s - mean) * (s - mean);
  const double deviation = std::sqrt(squares / (count - 1));
  // Relative to the scores' size: a spread that is only rounding is none.
  if (deviation <= 1e-9 * std::max(1.0, std::abs(mean))) return best > mean ? kMaxWeight : 0.0;
  const double z = (best - mean) / deviation;
  // ln Q(z), the normal's upper tail, by its asymptotic form where erfc
  // would underflow.
  const double lnTail = z < 30 ? std::log(0.5 * std::erfc(z / std::sqrt(2.0)))
                               : -0.5 * z * z - std::log(z * std::sqrt(2.0 * M_PI));
  const double surprise = -(std::log(double(population)) + lnTail) / std::log(10.0);
  return std::clamp(surprise, 0.0, kMaxWeight);
}

}  // namespace vantrell
