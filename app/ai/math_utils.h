#pragma once

#include <QList>

namespace vantrell {

// The vector scaled to unit length. A zero vector (or an empty one) has no
// direction: it is returned unchanged, the same list.
QList<float> normalizeVector(const QList<float>& vector);

}  // namespace vantrell
