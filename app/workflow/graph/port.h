#pragma once

#include "data_type.h"
#include "port_direction.h"

#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

namespace vantrell {

// A connection point of a node. The id is the owning node's id followed by the
// catalog suffix (`_in_data`, `_out_trig`, ...): node logic finds its inputs
// and outputs by that suffix, so the prefix must be the node's own id.
struct Port {
  QString id;
  QString name;
  PortDirection direction = PortDirection::input;
  DataType dataType = DataType::any;

  struct Patch {
    std::optional<QString> id;
    std::optional<QString> name;
    std::optional<PortDirection> direction;
    std::optional<DataType> dataType;
  };
  Port copyWith(const Patch& patch) const;

  nlohmann::ordered_json toMap() const;
  // Strict: "direction" and "dataType" must match an enumeration name exactly.
  static Port fromMap(const nlohmann::ordered_json& map, const QString& path = QStringLiteral("port"));

  friend bool operator==(const Port&, const Port&) = default;
};

}  // namespace vantrell
