#pragma once

#include <QList>
#include <QString>
#include <QStringList>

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

  // Words a user may search a type by that its label and category lack
  // ("LLM" for the agents, "database" for the SQL query, ...), lower case.
  static QStringList keywords(const QString& type);

  // The entries, in catalog order, whose label, category or one of its
  // keywords contains the text ignoring case (Unicode lower case); the type
  // id is not searched. An empty text keeps them all.
  static QList<NodeTemplate> filterCatalog(const QString& text);
};

}  // namespace vantrell
