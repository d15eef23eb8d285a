#include "math_utils.h"

#include <cmath>

namespace vantrell {

QList<float> normalizeVector(const QList<float>& vector) {
  // Summed in double: a float sum over hundreds of components loses the
  // last digits that make a unit vector unit.
  double sumOfSquares = 0;
  for (float v : vector) sumOfSquares += double(v) * double(v);
  const double norm = std::sqrt(sumOfSquares);
  if (norm == 0) return vector;
  QList<float> unit;
  unit.reserve(vector.size());
  for (float v : vector) unit.append(float(double(v) / norm));
  return unit;
}

}  // namespace vantrell
