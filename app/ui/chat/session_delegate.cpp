/*
 * Paints one session row in layers: the rounded ground of a current or hovered row, a dotted ring
 * for keyboard focus, then title and date. The icon comes last, from the base class's paintDelete.
 * deleteRect is the shared measure: it limits the text here and is what deleteRectOf returns.
 */
#include "session_delegate.h"

#include "session_list_model.h"

#include "ui/theme/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace vantrell {

SessionDelegate::SessionDelegate(QObject* parent)
    : RowDeleteDelegate({.idRole = SessionListModel::IdRole, .iconPixelSize = 18, .hover = Theme::errorText},
                        parent) {}

QRect SessionDelegate::deleteRect(const QRect& rowRect) {
  // In a row 300 wide and 56 high at the origin this gives x 263 to 290 and y 13 to 40.
  return QRect(rowRect.right() - 36, rowRect.center().y() - 14, 28, 28);
}

void SessionDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect row = option.rect.adjusted(6, 2, -6, -2);
  const bool current = index.data(SessionListModel::CurrentRole).toBool();
  const bool hovered = option.state & QStyle::State_MouseOver;
  if (current || hovered) {
    QPainterPath path;
    path.addRoundedRect(row, 8, 8);
    painter->fillPath(path, current ? Theme::withAlpha(Theme::accent, 56) : Theme::hover);
    if (current) {
      painter->setPen(QPen(Theme::accent, 1));
      painter->drawPath(path);
    }
  }
  if (option.state & QStyle::State_HasFocus) {
    painter->setPen(QPen(Theme::accent, 1, Qt::DotLine));
    painter->drawRoundedRect(row.adjusted(1, 1, -1, -1), 7, 7);
  }

  const QRect del = deleteRect(option.rect);
  // Ends 4 pixels short of the icon: in that same row the text runs from x 18 to 258, and its 36
  // pixels of height split into two lines of 18.
  const QRect text(row.left() + 12, row.top() + 8, del.left() - row.left() - 16, row.height() - 16);
  QFont title = Theme::textFont(14, current);
  painter->setFont(title);
  painter->setPen(Qt::white);
  // Measured in the font it is drawn with, which depends on whether the row is current.
  const QString titleText =
      QFontMetrics(title).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width());
  painter->drawText(QRect(text.left(), text.top(), text.width(), text.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
                    titleText);
  painter->setFont(Theme::textFont(12));
  painter->setPen(Theme::muted);
  painter->drawText(QRect(text.left(), text.top() + text.height() / 2, text.width(), text.height() / 2),
                    Qt::AlignLeft | Qt::AlignVCenter, index.data(SessionListModel::DateRole).toString());

  // Restored first, so that paintDelete does not inherit this row's pen, font or antialiasing.
  painter->restore();
  paintDelete(painter, option);
}

QSize SessionDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return QSize(option.rect.width(), kRowHeight);
}

}  // namespace vantrell
