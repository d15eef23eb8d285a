#include "node_position.h"

#include "workflow/formats/json_reading.h"

namespace vantrell {

using namespace json_reading;

NodePosition NodePosition::copyWith(const Patch& p) const {
  NodePosition n = *this;
  if (p.x) n.x = *p.x;
  if (p.y) n.y = *p.y;
  return n;
}

nlohmann::ordered_json NodePosition::toMap() const {
  // Stored as double, so the encoder always writes a fraction or an exponent.
  nlohmann::ordered_json map = nlohmann::ordered_json::object();
  map["x"] = x;
  map["y"] = y;
  return map;
}

NodePosition NodePosition::fromMap(const nlohmann::ordered_json& map, const QString& path) {
  requireObject(map, path);
  return NodePosition{.x = realMember(map, "x", path), .y = realMember(map, "y", path)};
}

}  // namespace vantrell
