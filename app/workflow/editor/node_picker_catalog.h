#pragma once

#include <QList>
#include <QString>

namespace vantrell {

// One entry of the node picker. The picker's labels and categories are its
// own; the label a node carries on the canvas is NodeFactory's.
struct NodeTemplate {
  QString type;
  QString label;
  QString category;

  friend bool operator==(const NodeTemplate&, const NodeTemplate&) = default;
};

// What the node picker lists and how typing narrows it.
class NodePickerCatalog {
 public:
  // One entry per node type, in the order the picker shows them.
  static const QList<NodeTemplate>& entries();

  // The entries, in catalog order, whose label or category contains the text
  // ignoring case (Unicode lower case); the type id is not searched. An empty
  // text keeps them all.
  static QList<NodeTemplate> filterCatalog(const QString& text);
};

}  // namespace vantrell
