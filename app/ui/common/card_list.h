#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QStyledItemDelegate>

namespace vantrell {

// A piece of a card's line: text (or one icon glyph) in its own colour, size
// and weight.
struct CardSpan {
  QString text;
  QColor color = Qt::white;
  int pixelSize = 14;
  bool bold = false;
  bool icon = false;  // text is a Material Icons glyph

  friend bool operator==(const CardSpan&, const CardSpan&) = default;
};

// One line of a card: spans flowing from the left (the last of them wraps
// when the line is too long) and spans set against the right edge.
struct CardLine {
  QList<CardSpan> left;
  QList<CardSpan> right;
  int spaceAbove = 0;

  friend bool operator==(const CardLine&, const CardLine&) = default;
};

// A rounded card in a list: the tool pages' result rows, pairs and bubbles.
struct Card {
  enum class Side { stretch, left, right };
  QList<CardLine> lines;
  QColor background;
  Side side = Side::stretch;
  double widthShare = 1.0;   // of the list's width, for left and right cards
  double windowShare = 0.0;  // when set: of the window's width instead
  int padding = 12;
  int radius = 8;
  int spaceBelow = 8;
  QString accessibleText;  // what a screen reader says for the row

  friend bool operator==(const Card&, const Card&) = default;
  // Whether b stands for the same row as a (its look may have changed).
  static bool sameRow(const Card& a, const Card& b) { return a.accessibleText == b.accessibleText && a.side == b.side; }
};

// Cards as list rows. A new list that keeps the shown rows and perhaps adds
// some at its end inserts only those and redraws the kept rows whose look
// changed; anything else resets the view.
class CardListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  using QAbstractListModel::QAbstractListModel;

  void setCards(QList<Card> cards);
  const Card& card(int row) const { return m_cards[row]; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  QList<Card> m_cards;
};

// Draws a CardListModel's cards.
class CardDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit CardDelegate(CardListModel* model, QObject* parent = nullptr);

  // Where the card of a row stands inside a row of the given rectangle.
  QRect cardRect(const QRect& rowRect, int row, const QWidget* view) const;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  struct Layout;
  Layout layout(const Card& card, int rowWidth, const QWidget* view) const;

  CardListModel* m_model;
};

}  // namespace vantrell
