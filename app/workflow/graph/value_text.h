#pragma once

#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

namespace vantrell {

// The text form of a value as nodes read it and the JSON extractor writes it:
// a string is itself; integers in decimal; reals in their shortest round-trip
// form, always with a point or an exponent (3.0, 0.1, 1e+21); "true"/"false";
// null or an absent value "null"; lists "[a, b]"; maps "{k: v, k2: v2}"
// without quotes.
QString valueText(const nlohmann::ordered_json& value);
QString valueText(const std::optional<nlohmann::ordered_json>& value);

// A real number in that form.
QString realText(double value);

}  // namespace vantrell
