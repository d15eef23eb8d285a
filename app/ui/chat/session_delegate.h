#pragma once

#include <QStyledItemDelegate>

namespace vantrell {

// Draws a session row: title on one line, the creation date below it, the
// delete icon on the right (red under the pointer), the current row lit.
class SessionDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 56;

  using QStyledItemDelegate::QStyledItemDelegate;

  // Where the delete icon of a row drawn in rowRect sits.
  static QRect deleteRect(const QRect& rowRect);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

 signals:
  void deleteRequested(qint64 sessionId);
};

}  // namespace vantrell
