#pragma once

#include "workflow/editor/node_picker_catalog.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

namespace vantrell {

// The picker's entries as a list model: the catalog narrowed by the search text.
class NodePickerModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { TypeRole = Qt::UserRole + 1, CategoryRole, IconRole, ColorRole };

  explicit NodePickerModel(QObject* parent = nullptr);

  void setFilter(const QString& text);
  const NodeTemplate& entry(int row) const { return m_entries.at(row); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  QList<NodeTemplate> m_entries;
};

// One picker row: the icon on a badge of the type's colour, the label in bold
// white and the category in grey below it.
class NodePickerDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 56;

  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace vantrell
