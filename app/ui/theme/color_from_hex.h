#pragma once

#include <QString>

namespace vantrell {

// A bookshelf colour as 0xAARRGGBB: every "#" removed, six digits made
// opaque, eight digits keep their own alpha. Text that is not hexadecimal
// gives 0 (transparent).
quint32 colorFromHex(const QString& hex);

}  // namespace vantrell
