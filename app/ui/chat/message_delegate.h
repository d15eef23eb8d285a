#pragma once

#include <QPointer>
#include <QStyledItemDelegate>

class QAbstractItemView;

namespace vantrell {

class MessageListModel;

// Draws the conversation's bubbles: the user's on the right in the accent
// colour, answers and notices on the left, dark with a thin border; under
// each that is not the user's a Copy button and, for an answer with sources,
// the sources section. A click on a stored bubble lays a selectable text view
// over it.
class MessageDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  // Where the parts of a row sit.
  struct Geometry {
    QRect bubble;
    QRect text;
    QRect copy;     // empty for the user's bubbles
    QRect sources;  // the section's title bar; empty without sources
    QList<QRect> sourceBoxes;  // empty while the section is closed
    QList<QRect> sourceOpeners;  // each box's "Open document" link, top right
  };

  explicit MessageDelegate(MessageListModel* model, QObject* parent = nullptr);

  // The greatest bubble width in a view: 60 % of its window.
  static int bubbleWidthLimit(const QWidget* view);
  Geometry geometry(const QRect& rowRect, int row, const QWidget* view) const;
  static QString sourcesTitle(int count) { return QString::number(count) + QStringLiteral(" sources used"); }
  static inline const QString kOpenDocumentLabel = QStringLiteral("Open document");

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget*, const QModelIndex&) const override {}
  void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  static inline const QString kCopyLabel = QStringLiteral("Copy");

  // Copies a row's shown text to the clipboard.
  void copyRow(int row);
  // Lays a selectable text view over a source box of a row drawn in rowRect
  // (the box's text is painted, so it cannot be selected otherwise); it goes
  // when it loses the keyboard or the list moves.
  void openSource(QAbstractItemView* view, const QRect& rowRect, int row, int source);

 signals:
  void copied();
  // The link of a source box was clicked: open the document it came from.
  void openDocumentRequested(int row, int source);

 private:
  MessageListModel* m_model;
  QPointer<QWidget> m_sourceView;
};

}  // namespace vantrell
