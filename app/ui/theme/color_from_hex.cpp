/*
 * Parses hex text into a colour number: "#12AB34" becomes "FF12AB34", then 0xFF12AB34; overflow
 * gives 0.
 */
#include "color_from_hex.h"

namespace vantrell {

quint32 colorFromHex(const QString& hex) {
  QString digits = hex;
  digits.remove(QLatin1Char('#'));
  if (digits.size() == 6) digits.prepend(QLatin1String("FF"));
  bool ok = false;
  const quint32 value = digits.toUInt(&ok, 16);
  return ok ? value : 0;
}

}  // namespace vantrell
