#pragma once

#include "edge.h"
#include "ordered_map.h"
#include "workflow_node.h"

#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

namespace vantrell {

// A workflow: nodes joined by edges from output to input ports. Immutable:
// the editor builds changed copies. Invariants kept by the editor (loading
// does not check them): map keys equal the ids, port ids begin with their
// node's id, edges join existing output and input ports, no directed cycle.
struct WorkflowGraph {
  QString id;  // UUID v4; empty for the editor's never-saved initial graph
  QString name;
  OrderedMap<WorkflowNode> nodes;  // by node id; order = run tie-break order
  OrderedMap<Edge> edges;          // by edge id; order = release order, later edge wins a port
  bool isActive = false;

  struct Patch {
    std::optional<QString> id;
    std::optional<QString> name;
    std::optional<OrderedMap<WorkflowNode>> nodes;
    std::optional<OrderedMap<Edge>> edges;
    std::optional<bool> isActive;
  };
  WorkflowGraph copyWith(const Patch& patch) const;

  nlohmann::ordered_json toMap() const;
  // The document's "isActive" member is never read: the stored row's flag is
  // the authority, so callers pass it (or get an inactive graph). Member keys
  // of "nodes" and "edges" become the map keys as they are. Throws AppError on
  // any broken reading rule and builds nothing.
  static WorkflowGraph fromMap(const nlohmann::ordered_json& map, bool isActive = false);

  friend bool operator==(const WorkflowGraph&, const WorkflowGraph&) = default;
};

}  // namespace vantrell
