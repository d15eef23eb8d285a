#pragma once

#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

namespace vantrell {

// A connection from an output port of one node to an input port of another.
struct Edge {
  QString id;
  QString sourceNodeId;
  QString sourcePortId;
  QString targetNodeId;
  QString targetPortId;

  struct Patch {
    std::optional<QString> id;
    std::optional<QString> sourceNodeId;
    std::optional<QString> sourcePortId;
    std::optional<QString> targetNodeId;
    std::optional<QString> targetPortId;
  };
  Edge copyWith(const Patch& patch) const;

  nlohmann::ordered_json toMap() const;
  // All five members must be strings.
  static Edge fromMap(const nlohmann::ordered_json& map, const QString& path = QStringLiteral("edge"));

  friend bool operator==(const Edge&, const Edge&) = default;
};

}  // namespace vantrell
