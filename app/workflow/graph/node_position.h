#pragma once

#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

namespace vantrell {

// A canvas point in logical pixels, origin top left, y growing downwards.
struct NodePosition {
  double x = 0.0;
  double y = 0.0;

  struct Patch {
    std::optional<double> x;
    std::optional<double> y;
  };
  NodePosition copyWith(const Patch& patch) const;

  // Both coordinates are always JSON reals (120.0, never 120).
  nlohmann::ordered_json toMap() const;
  // "x" and "y" must be JSON reals; an integer literal, a text or a missing
  // member throws AppError. `path` names the object in error messages.
  static NodePosition fromMap(const nlohmann::ordered_json& map, const QString& path = QStringLiteral("position"));

  friend bool operator==(const NodePosition&, const NodePosition&) = default;
};

}  // namespace vantrell
