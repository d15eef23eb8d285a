/*
 * Converts a node with its ports and settings to and from JSON, builds changed copies, and works
 * out where edges attach to the node's card. Ports are delegated to Port and the position to
 * NodePosition, while the settings object is stored and written back as it is. List order matters
 * twice: it is kept in the JSON arrays, and it decides the row of each port on the card.
 */
#include "workflow_node.h"

#include "workflow/formats/json_reading.h"

namespace vantrell {

using namespace json_reading;

namespace {

nlohmann::ordered_json portsToJson(const QList<Port>& ports) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Port& port : ports) list.push_back(port.toMap());
  return list;
}

// Reads the array member named by key. Each port gets a path with its index, so an error names the
// exact list entry.
QList<Port> portsFromJson(const nlohmann::ordered_json& map, const char* key, const QString& path) {
  const nlohmann::ordered_json& list = arrayMember(map, key, path);
  const QString listPath = childPath(path, QString::fromUtf8(key));
  QList<Port> ports;
  ports.reserve(static_cast<qsizetype>(list.size()));
  for (size_t i = 0; i < list.size(); ++i)
    ports.append(Port::fromMap(list[i], indexPath(listPath, static_cast<qsizetype>(i))));
  return ports;
}

}  // namespace

// Changing the id does not rename the ports, whose ids must begin with the node's id; the caller
// has to pass matching inputs and outputs in the same patch.
WorkflowNode WorkflowNode::copyWith(const Patch& p) const {
  WorkflowNode n = *this;
  if (p.id) n.id = *p.id;
  if (p.type) n.type = *p.type;
  if (p.name) n.name = *p.name;
  if (p.position) n.position = *p.position;
  if (p.inputs) n.inputs = *p.inputs;
  if (p.outputs) n.outputs = *p.outputs;
  if (p.data) n.data = *p.data;
  return n;
}

nlohmann::ordered_json WorkflowNode::toMap() const {
  nlohmann::ordered_json map = nlohmann::ordered_json::object();
  map["id"] = toStd(id);
  map["type"] = toStd(type);
  map["name"] = toStd(name);
  map["position"] = position.toMap();
  map["inputs"] = portsToJson(inputs);
  map["outputs"] = portsToJson(outputs);
  map["data"] = data;
  return map;
}

WorkflowNode WorkflowNode::fromMap(const nlohmann::ordered_json& map, const QString& path) {
  requireObject(map, path);
  WorkflowNode node;
  node.id = stringMember(map, "id", path);
  node.type = stringMember(map, "type", path);
  node.name = stringMember(map, "name", path);
  node.position = NodePosition::fromMap(objectMember(map, "position", path), childPath(path, QStringLiteral("position")));
  node.inputs = portsFromJson(map, "inputs", path);
  node.outputs = portsFromJson(map, "outputs", path);

  const auto data = map.find("data");
  // When this is skipped, node.data keeps its default, an empty object, so the settings of a
  // loaded node are an object in either case.
  if (data != map.end() && !data->is_null()) {
    if (!data->is_object())
      fail(childPath(path, QStringLiteral("data")),
           QStringLiteral("must be an object or null, got ") + shownValue(*data));
    node.data = *data;
  }
  return node;
}

// For a card at (100, 50), the third output has index 2 and its anchor is x = 100 + 280 = 380, y =
// 50 + 56 + 2 * 24 = 154.
NodePosition WorkflowNode::getPortPosition(const QString& portId, bool isInput) const {
  const QList<Port>& ports = isInput ? inputs : outputs;
  // Stays 0 when no port matches, which gives the first-row fallback.
  qsizetype index = 0;
  for (qsizetype i = 0; i < ports.size(); ++i) {
    if (ports[i].id == portId) {
      index = i;
      break;
    }
  }
  return NodePosition{.x = position.x + (isInput ? 0.0 : kCardWidth),
                      .y = position.y + kFirstPortRowY + static_cast<double>(index) * kPortRowHeight};
}

}  // namespace vantrell
