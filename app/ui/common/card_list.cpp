/*
 * Keeps a list of cards and paints them as rounded boxes holding lines of text and icon spans. The
 * model tells views about the smallest change it can recognise, while the delegate reads whole
 * cards straight from the model instead of through data roles. sizeHint, cardRect and paint all go
 * through layout, which measures a card afresh for a given row width, so a row's height and what
 * is drawn in it agree as long as they get the same width.
 */
#include "card_list.h"

#include "ui/theme/theme.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace vantrell {

// Rows are kept when every old card still has its counterpart, by sameRow, at the same place in
// the new list. With 3 old cards, 5 new ones and a change in card 1, rows 3 and 4 are inserted and
// row 1 is reported as changed. A removed, reordered or replaced card leads to a full reset.
void CardListModel::setCards(QList<Card> cards) {
  qsizetype same = 0;
  while (same < m_cards.size() && same < cards.size() && Card::sameRow(m_cards[same], cards[same])) ++same;
  if (same == m_cards.size() && cards.size() >= m_cards.size()) {
    qsizetype firstChanged = -1, lastChanged = -1;
    // Compared before the move below, which overwrites the old cards. One range is reported, so
    // unchanged rows between the first and last change are included.
    for (qsizetype i = 0; i < same; ++i)
      if (!(m_cards[i] == cards[i])) {
        if (firstChanged < 0) firstChanged = i;
        lastChanged = i;
      }
    const qsizetype kept = m_cards.size();
    if (cards.size() > kept) {
      beginInsertRows({}, int(kept), int(cards.size() - 1));
      m_cards = std::move(cards);
      endInsertRows();
    } else {
      m_cards = std::move(cards);
    }
    if (firstChanged >= 0) emit dataChanged(index(int(firstChanged)), index(int(lastChanged)));
    return;
  }
  beginResetModel();
  m_cards = std::move(cards);
  endResetModel();
}

int CardListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_cards.size()); }

QVariant CardListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_cards.size()) return {};
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return m_cards[index.row()].accessibleText;
  return {};
}

namespace {

// The bold flag has no effect on icons.
QFont fontOf(const CardSpan& span) {
  return span.icon ? Theme::iconFont(span.pixelSize) : Theme::textFont(span.pixelSize, span.bold);
}

int spanWidth(const CardSpan& span) { return QFontMetrics(fontOf(span)).horizontalAdvance(span.text); }

int spansWidth(const QList<CardSpan>& spans) {
  int w = 0;
  for (int i = 0; i < spans.size(); ++i) w += spanWidth(spans[i]) + (i ? 6 : 0);
  return w;
}

constexpr int kWrapFlags = Qt::TextWordWrap | Qt::TextWrapAnywhere;

}  // namespace

// Line tops count from the card's top edge, and both lists run parallel to the card's lines.
struct CardDelegate::Layout {
  int width = 0;   // the card's outer width
  int height = 0;  // the card's outer height
  QList<int> lineTops;
  QList<int> lineHeights;
};

// Row numbers go straight to this model, so the view must show it directly: a proxy that sorts or
// filters would bring up the wrong cards.
CardDelegate::CardDelegate(CardListModel* model, QObject* parent) : QStyledItemDelegate(parent), m_model(model) {}

CardDelegate::Layout CardDelegate::layout(const Card& card, int rowWidth, const QWidget* view) const {
  Layout l;
  const double share = card.windowShare > 0 && view ? view->window()->width() * card.windowShare
                                                     : rowWidth * card.widthShare;
  // The inner max keeps the upper bound from falling below 80 in a very narrow row, since
  // std::clamp needs ordered bounds. A share of 0.5 in a 600 pixel row gives a limit of 300.
  const int limit = card.side == Card::Side::stretch ? rowWidth : std::clamp(int(share), 80, std::max(80, rowWidth));
  const int inner = std::max(20, limit - 2 * card.padding);
  int widest = 0;
  int y = card.padding;
  for (const CardLine& line : card.lines) {
    y += line.spaceAbove;
    int height = 0;
    int used = 0;
    for (int i = 0; i < line.left.size(); ++i) {
      const CardSpan& span = line.left[i];
      const QFontMetrics fm(fontOf(span));
      // Just the last left span may wrap, and not if it is an icon; it gets the room the earlier
      // spans and the right-hand ones leave. The huge height lets the text grow to as many lines
      // as it needs.
      if (i == line.left.size() - 1 && !span.icon) {
        const int room = std::max(20, inner - used - (line.right.isEmpty() ? 0 : spansWidth(line.right) + 12));
        const QRect r = fm.boundingRect(QRect(0, 0, room, 1 << 20), kWrapFlags, span.text);
        used += r.width();
        height = std::max(height, r.height());
      } else {
        used += fm.horizontalAdvance(span.text) + 6;
        height = std::max(height, fm.height());
      }
    }
    for (const CardSpan& span : line.right) height = std::max(height, QFontMetrics(fontOf(span)).height());
    if (!line.right.isEmpty()) used += spansWidth(line.right) + 12;
    widest = std::max(widest, used);
    l.lineTops.append(y);
    l.lineHeights.append(height);
    y += height;
  }
  l.height = y + card.padding;
  // A card that does not stretch shrinks to its widest line, with the limit as its greatest width.
  l.width = card.side == Card::Side::stretch ? rowWidth : std::min(limit, widest + 2 * card.padding);
  return l;
}

QRect CardDelegate::cardRect(const QRect& rowRect, int row, const QWidget* view) const {
  const Card& card = m_model->card(row);
  const Layout l = layout(card, rowRect.width(), view);
  // QRect::right() is the last pixel inside, hence the 1: a 300 pixel card in a row from 0 to 399
  // starts at 100.
  const int left = card.side == Card::Side::right ? rowRect.right() - l.width + 1 : rowRect.left();
  return QRect(left, rowRect.top(), l.width, l.height);
}

QSize CardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  const int width = view ? view->viewport()->width() : 400;
  const Card& card = m_model->card(index.row());
  // The space below belongs to the row but not to the card's box, which leaves the gap between
  // cards.
  return QSize(width, layout(card, width, option.widget).height + card.spaceBelow);
}

void CardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const Card& card = m_model->card(index.row());
  const Layout l = layout(card, option.rect.width(), option.widget);
  const QRect box = cardRect(option.rect, index.row(), option.widget);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(box), card.radius, card.radius);
  painter->fillPath(path, card.background);
  if (option.state & QStyle::State_HasFocus) {
    painter->setPen(QPen(Theme::white(0.5), 1, Qt::DotLine));
    painter->drawRoundedRect(QRectF(box).adjusted(2, 2, -2, -2), card.radius - 2, card.radius - 2);
  }
  const int inner = box.width() - 2 * card.padding;
  for (int n = 0; n < card.lines.size(); ++n) {
    const CardLine& line = card.lines[n];
    const QRect lineRect(box.left() + card.padding, box.top() + l.lineTops[n], inner, l.lineHeights[n]);
    int right = lineRect.right();
    // Placed from the right edge inwards, last span first, so that afterwards right marks where
    // the left-hand text has to end.
    for (int i = int(line.right.size()) - 1; i >= 0; --i) {
      const CardSpan& span = line.right[i];
      const int w = spanWidth(span);
      painter->setFont(fontOf(span));
      painter->setPen(span.color);
      painter->drawText(QRect(right - w + 1, lineRect.top(), w, QFontMetrics(fontOf(span)).height()),
                        Qt::AlignLeft | Qt::AlignVCenter, span.text);
      right -= w + 12;
    }
    int x = lineRect.left();
    for (int i = 0; i < line.left.size(); ++i) {
      const CardSpan& span = line.left[i];
      painter->setFont(fontOf(span));
      painter->setPen(span.color);
      const QFontMetrics fm(fontOf(span));
      // The same condition as in layout: the span that was measured wrapped must be drawn wrapped,
      // or it would not fit the line's height.
      if (i == line.left.size() - 1 && !span.icon) {
        painter->drawText(QRect(x, lineRect.top(), std::max(20, right - x + 1), lineRect.height()),
                          kWrapFlags | Qt::AlignLeft | Qt::AlignTop, span.text);
      } else {
        const int w = fm.horizontalAdvance(span.text);
        painter->drawText(QRect(x, lineRect.top(), w, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, span.text);
        x += w + 6;
      }
    }
  }
  painter->restore();
}

}  // namespace vantrell
