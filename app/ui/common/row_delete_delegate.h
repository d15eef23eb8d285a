#pragma once

#include <QColor>
#include <QStyledItemDelegate>

namespace vantrell {

// A list row ending in a delete icon: draws the icon (red under the pointer)
// and turns a click on it into deleteRequested with the row's id. Rows draw
// the rest themselves and call paintDelete.
class RowDeleteDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  struct Look {
    int idRole;         // the model role holding the row's id
    int iconPixelSize;  // of the delete glyph
    QColor hover;       // the glyph's colour under the pointer
    QString label;      // the button's name: its tooltip (none when empty)
  };

  RowDeleteDelegate(Look look, QObject* parent);

  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
  // Where the delete icon of a row drawn in rowRect sits.
  QRect deleteArea(const QRect& rowRect) const { return deleteRectOf(rowRect); }
  const QString& label() const { return m_look.label; }

 signals:
  void deleteRequested(qint64 id);

 protected:
  // Where the delete icon of a row drawn in rowRect sits.
  virtual QRect deleteRectOf(const QRect& rowRect) const = 0;
  void paintDelete(QPainter* painter, const QStyleOptionViewItem& option) const;

 private:
  const Look m_look;
};

}  // namespace vantrell
