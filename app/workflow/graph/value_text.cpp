/*
 * Turns JSON values into text: valueText picks a form by the value's stored type, hands reals to
 * realText and strings to textOf, and calls itself for the elements of arrays and objects. The
 * text works one way only, since strings carry no quotes: the string "1" and the integer 1 both
 * read 1.
 */
#include "value_text.h"

#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace vantrell {

QString realText(double value) {
  if (std::isnan(value)) return QStringLiteral("NaN");
  if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  // Both zeros compare equal to 0, so only the sign bit tells -0.0 from 0.0.
  if (value == 0) return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");

  // Shortest digits that read back to the same number, in scientific form:
  // d[.ddd]e[+-]x. From those, lay out the number the way JavaScript does:
  // plain for exponents in [-7, 21), exponent form outside.
  char buf[64];
  // std::to_chars ignores the locale and writes no terminating zero, so res.ptr is what marks the
  // end of the text.
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  const bool negative = sci[0] == '-';
  if (negative) sci.erase(0, 1);
  const size_t ePos = sci.find('e');
  std::string digits = sci.substr(0, ePos);
  const int exp10 = std::stoi(sci.substr(ePos + 1));
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  const int k = static_cast<int>(digits.size());
  // For 1500 the scientific form is 1.5e+03, which gives digits "15", k = 2 and n = 4.
  const int n = exp10 + 1;  // position of the decimal point relative to the digits

  std::string out;
  if (k <= n && n <= 21) {
    // The point lies at or after the last digit: 1500 is padded with n - k = 2 zeros and becomes
    // 1500.0. The added ".0" keeps a whole real distinct from an integer.
    out = digits + std::string(n - k, '0') + ".0";
  } else if (0 < n && n <= 21) {
    // The point falls between digits: 123.45 has digits "12345" and n = 3.
    out = digits.substr(0, n) + "." + digits.substr(n);
  } else if (-6 < n && n <= 0) {
    // 0.000001 has n = -5, so five zeros go between the point and the digit 1.
    out = "0." + std::string(-n, '0') + digits;
  } else {
    // 1e21 has n = 22 and comes out as 1e+21; 1e-7 has n = -6 and comes out as 1e-7.
    const int e = n - 1;
    const std::string sign = e >= 0 ? "+" : "-";
    out = digits.substr(0, 1);
    if (k > 1) out += "." + digits.substr(1);
    out += "e" + sign + std::to_string(std::abs(e));
  }
  if (negative) out.insert(out.begin(), '-');
  return QString::fromStdString(out);
}

namespace {

// QString::fromUtf8 drops a leading byte-order mark; a value's text must keep
// every character it has.
QString textOf(const std::string& utf8) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
  return decoder.decode(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

}  // namespace

QString valueText(const nlohmann::ordered_json& value) {
  using json = nlohmann::ordered_json;
  switch (value.type()) {
    case json::value_t::string: return textOf(value.get_ref<const std::string&>());
    case json::value_t::number_integer: return QString::number(value.get<qint64>());
    // The JSON parser stores non-negative integers as unsigned, so values above the signed 64-bit
    // maximum keep their digits.
    case json::value_t::number_unsigned: return QString::number(value.get<quint64>());
    case json::value_t::number_float: return realText(value.get<double>());
    case json::value_t::boolean: return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case json::value_t::null:
    case json::value_t::discarded: return QStringLiteral("null");
    case json::value_t::array: {
      QString out = QStringLiteral("[");
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += QStringLiteral(", ");
        first = false;
        out += valueText(element);
      }
      return out + QStringLiteral("]");
    }
    case json::value_t::object: {
      QString out = QStringLiteral("{");
      bool first = true;
      // An object holding a list, {"a": [1, 2.0, null]}, becomes {a: [1, 2.0, null]}.
      for (const auto& [key, element] : value.items()) {
        if (!first) out += QStringLiteral(", ");
        first = false;
        out += textOf(key) + QStringLiteral(": ") + valueText(element);
      }
      return out + QStringLiteral("}");
    }
    case json::value_t::binary: return QStringLiteral("[binary]");
  }
  return QStringLiteral("null");
}

QString valueText(const std::optional<nlohmann::ordered_json>& value) {
  return value ? valueText(*value) : QStringLiteral("null");
}

}  // namespace vantrell
