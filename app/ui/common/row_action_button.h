#pragma once

#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QToolButton>

#include <functional>

class QAbstractItemView;

namespace vantrell {

// A real button over the action a delegate paints on a row (Copy, Delete
// Document ...), so that assistive technology and the keyboard can reach an
// action that is only painted. A list has one such button, not one per row:
// it stands over the list's current row, else over the row `fallbackRow`
// picks, and moves with scrolling and changes of the list. The delegate
// still paints the action on every row; the button draws only its focus,
// and the pointer goes through it to the row.
class RowActionButton : public QToolButton {
  Q_OBJECT
 public:
  // Where the action sits on a row drawn in rowRect; an empty rect: that row
  // has no such action.
  using RectOf = std::function<QRect(const QModelIndex& index, const QRect& rowRect)>;
  using FallbackRow = std::function<int(int rowCount)>;

  RowActionButton(QAbstractItemView* view, const QString& label, const QString& objectName, RectOf rectOf,
                  FallbackRow fallbackRow);

  // The row the button stands over now (invalid while hidden).
  QModelIndex row() const { return m_row; }

 signals:
  void triggered(const QModelIndex& row);

 protected:
  void paintEvent(QPaintEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void placeLater();
  void place();

  QAbstractItemView* m_view;
  RectOf m_rectOf;
  FallbackRow m_fallbackRow;
  QPersistentModelIndex m_row;
  bool m_placing = false;
};

}  // namespace vantrell
