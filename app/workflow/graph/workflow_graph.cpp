/*
 * Converts a whole workflow to and from its JSON object and builds changed copies. Nodes and edges
 * are read and written through their own classes, and both directions walk the entries in stored
 * order, so the order that OrderedMap gives meaning to survives a save and a load.
 */
#include "workflow_graph.h"

#include "workflow/formats/json_reading.h"

namespace vantrell {

using namespace json_reading;

// A given nodes or edges map replaces the old one entirely; nothing is merged, so to change one
// node the caller passes the full map with that node swapped.
WorkflowGraph WorkflowGraph::copyWith(const Patch& p) const {
  WorkflowGraph g = *this;
  if (p.id) g.id = *p.id;
  if (p.name) g.name = *p.name;
  if (p.nodes) g.nodes = *p.nodes;
  if (p.edges) g.edges = *p.edges;
  if (p.isActive) g.isActive = *p.isActive;
  return g;
}

nlohmann::ordered_json WorkflowGraph::toMap() const {
  nlohmann::ordered_json map = nlohmann::ordered_json::object();
  map["id"] = toStd(id);
  map["name"] = toStd(name);
  nlohmann::ordered_json nodeMap = nlohmann::ordered_json::object();
  // The member name comes from the map key, not from node.id.
  for (const auto& [key, node] : nodes) nodeMap[toStd(key)] = node.toMap();
  map["nodes"] = std::move(nodeMap);
  nlohmann::ordered_json edgeMap = nlohmann::ordered_json::object();
  for (const auto& [key, edge] : edges) edgeMap[toStd(key)] = edge.toMap();
  map["edges"] = std::move(edgeMap);
  map["isActive"] = isActive;
  return map;
}

WorkflowGraph WorkflowGraph::fromMap(const nlohmann::ordered_json& map, bool isActive) {
  const QString root;
  requireObject(map, root);
  WorkflowGraph graph;
  graph.id = stringMember(map, "id", root);
  graph.name = stringMember(map, "name", root);
  for (const auto& [key, value] : objectMember(map, "nodes", root).items()) {
    const QString nodeKey = fromStd(key);
    // The key goes into the path, so an error inside a node tells which node it is.
    graph.nodes.insert(nodeKey, WorkflowNode::fromMap(value, childPath(QStringLiteral("nodes"), nodeKey)));
  }
  for (const auto& [key, value] : objectMember(map, "edges", root).items()) {
    const QString edgeKey = fromStd(key);
    graph.edges.insert(edgeKey, Edge::fromMap(value, childPath(QStringLiteral("edges"), edgeKey)));
  }
  graph.isActive = isActive;
  return graph;
}

}  // namespace vantrell
