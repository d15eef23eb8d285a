/*
 * Copies an edge with selected fields replaced, and converts it to and from JSON. toMap() and
 * fromMap() must use the same five keys, or a written edge could not be read back.
 */
#include "edge.h"

#include "workflow/formats/json_reading.h"

namespace vantrell {

using namespace json_reading;

// An unset optional keeps the old value, while one that holds an empty string overwrites it.
Edge Edge::copyWith(const Patch& p) const {
  Edge n = *this;
  if (p.id) n.id = *p.id;
  if (p.sourceNodeId) n.sourceNodeId = *p.sourceNodeId;
  if (p.sourcePortId) n.sourcePortId = *p.sourcePortId;
  if (p.targetNodeId) n.targetNodeId = *p.targetNodeId;
  if (p.targetPortId) n.targetPortId = *p.targetPortId;
  return n;
}

nlohmann::ordered_json Edge::toMap() const {
  // The ordered type keeps insertion order, so the members are written in the order assigned
  // below.
  nlohmann::ordered_json map = nlohmann::ordered_json::object();
  map["id"] = toStd(id);
  map["sourceNodeId"] = toStd(sourceNodeId);
  map["sourcePortId"] = toStd(sourcePortId);
  map["targetNodeId"] = toStd(targetNodeId);
  map["targetPortId"] = toStd(targetPortId);
  return map;
}

Edge Edge::fromMap(const nlohmann::ordered_json& map, const QString& path) {
  requireObject(map, path);
  return Edge{
      .id = stringMember(map, "id", path),
      .sourceNodeId = stringMember(map, "sourceNodeId", path),
      .sourcePortId = stringMember(map, "sourcePortId", path),
      .targetNodeId = stringMember(map, "targetNodeId", path),
      .targetPortId = stringMember(map, "targetPortId", path),
  };
}

}  // namespace vantrell
