#pragma once

#include "ui/common/row_delete_delegate.h"

namespace vantrell {

// Draws a session row: title on one line, the creation date below it, the
// delete icon on the right (red under the pointer), the current row lit.
class SessionDelegate : public RowDeleteDelegate {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 56;

  explicit SessionDelegate(QObject* parent = nullptr);

  // Where the delete icon of a row drawn in rowRect sits.
  static QRect deleteRect(const QRect& rowRect);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 protected:
  QRect deleteRectOf(const QRect& rowRect) const override { return deleteRect(rowRect); }
};

}  // namespace vantrell
