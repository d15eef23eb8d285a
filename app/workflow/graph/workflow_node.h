#pragma once

#include "node_position.h"
#include "port.h"

#include <QList>
#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

namespace vantrell {

// One node of a workflow graph: a catalog type with its ports and settings.
struct WorkflowNode {
  // Card geometry that the port anchors follow (the canvas draws the same).
  static constexpr double kCardWidth = 280.0;
  static constexpr double kFirstPortRowY = 56.0;
  static constexpr double kPortRowHeight = 24.0;

  QString id;
  QString type;  // a catalog type id, e.g. "condition_router"
  QString name;
  NodePosition position;  // top-left corner of the card
  QList<Port> inputs;     // display order, top to bottom
  QList<Port> outputs;    // display order, top to bottom
  // The settings: a JSON object kept as such, so integers stay integers
  // (`collectionId`, `topK`) and member order survives a save.
  nlohmann::ordered_json data = nlohmann::ordered_json::object();

  struct Patch {
    std::optional<QString> id;
    std::optional<QString> type;
    std::optional<QString> name;
    std::optional<NodePosition> position;
    std::optional<QList<Port>> inputs;
    std::optional<QList<Port>> outputs;
    std::optional<nlohmann::ordered_json> data;
  };
  WorkflowNode copyWith(const Patch& patch) const;

  nlohmann::ordered_json toMap() const;
  // Strict reading: see the member readers; "data" missing or null gives an
  // empty settings object, any other non-object fails.
  static WorkflowNode fromMap(const nlohmann::ordered_json& map, const QString& path = QStringLiteral("node"));

  // The canvas point where an edge attaches to the port: left card edge for
  // inputs, right edge for outputs, one 24-pixel row per port. An id that is
  // not in the list anchors at the first row.
  NodePosition getPortPosition(const QString& portId, bool isInput) const;

  friend bool operator==(const WorkflowNode&, const WorkflowNode&) = default;
};

}  // namespace vantrell
