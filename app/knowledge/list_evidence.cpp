#include "list_evidence.h"

#include <algorithm>
#include <cmath>

namespace vantrell {

double ListEvidence::of(const std::vector<double>& bestFirst) {
  const std::size_t n = bestFirst.size();
  if (n < std::size_t(kMinCandidates)) return 1.0;
  std::vector<double> spacings;
  spacings.reserve(n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i)
    spacings.push_back(double(i + 1) * std::max(0.0, bestFirst[i] - bestFirst[i + 1]));
  const double largest = *std::max_element(spacings.begin(), spacings.end());
  if (largest <= 0) return 0.0;
  std::vector<double> sorted = spacings;
  std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
  const double median = sorted[sorted.size() / 2];
  if (median <= 0) return 1.0;
  // The median of an exponential is its scale times ln 2.
  const double t = largest * std::log(2.0) / median;
  const double m = double(spacings.size());
  // p = 1 − (1 − e^−t)^m, computed without cancelling for large t.
  const double p = -std::expm1(m * std::log1p(-std::exp(-t)));
  if (p >= kChanceLevel) return 0.0;
  if (p <= kSureLevel) return 1.0;
  return std::log(kChanceLevel / p) / std::log(kChanceLevel / kSureLevel);
}

}  // namespace vantrell
