#pragma once

#include "node_position.h"
#include "node_type_descriptor.h"
#include "workflow_node.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace vantrell {

// The node catalog: the one place that knows every node type's id, label,
// ports and default settings. The engine, the node logic, the settings panel
// and the automation service rely on the ids, suffixes and keys fixed here.
class NodeFactory {
 public:
  // A new node of a catalog type at the given canvas position, with a fresh
  // UUID v4 id, its ports (ids = node id + suffix) and its default settings.
  // Throws AppError("Node type <type> is not registered in NodeFactory.") for
  // a type outside the catalog; no node is made.
  static WorkflowNode createNode(const NodePosition& position, const QString& type);

  // Every type, in catalog order.
  static const QList<NodeTypeDescriptor>& catalog();
  static QStringList typeIds();
  // Null when the type is not in the catalog.
  static const NodeTypeDescriptor* find(const QString& type);
  // The label a new node of the type carries; throws like createNode.
  static QString labelFor(const QString& type);
};

}  // namespace vantrell
