/*
 * Shares one rectangle, the subclass's deleteRectOf, between painting, clicks and tooltips, so the
 * icon reacts exactly where it is drawn. A subclass calls paintDelete from its own painting; the
 * view calls editorEvent and helpEvent, and whatever misses the icon goes on to
 * QStyledItemDelegate.
 */
#include "row_delete_delegate.h"

#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <QPainter>

namespace vantrell {
namespace {
constexpr char16_t kDeleteIcon = icons::deleteOutline;  // delete_outline, in the installed Material Icons font
}  // namespace

RowDeleteDelegate::RowDeleteDelegate(Look look, QObject* parent) : QStyledItemDelegate(parent), m_look(look) {}

void RowDeleteDelegate::paintDelete(QPainter* painter, const QStyleOptionViewItem& option) const {
  const QRect del = deleteRectOf(option.rect);
  // State_MouseOver holds for the whole row, so the cursor is also mapped into the widget and
  // tested against the icon alone.
  const bool overDelete = (option.state & QStyle::State_MouseOver) && option.widget &&
                          del.contains(option.widget->mapFromGlobal(QCursor::pos()));
  painter->save();
  painter->setFont(Theme::iconFont(m_look.iconPixelSize));
  painter->setPen(overDelete ? m_look.hover : Theme::muted);
  painter->drawText(del, Qt::AlignCenter, QString(QChar(kDeleteIcon)));
  painter->restore();
}

bool RowDeleteDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
  // Acts on release, not press. Returning true tells the view that the event is used up, so the
  // base class never sees it.
  if (event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton && deleteRectOf(option.rect).contains(mouse->position().toPoint())) {
      emit deleteRequested(index.data(m_look.idRole).toLongLong());
      return true;
    }
  }
  return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool RowDeleteDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
  if (event->type() == QEvent::ToolTip && !m_look.label.isEmpty() && deleteRectOf(option.rect).contains(event->pos())) {
    // The rectangle passed here makes Qt hide the tooltip once the pointer leaves the icon.
    QToolTip::showText(event->globalPos(), m_look.label, view->viewport(), deleteRectOf(option.rect));
    return true;
  }
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace vantrell
