/*
 * Feeds the node picker with catalog entries and paints them as rows. The model keeps its own list
 * of templates, replaced whole when the search text changes, and answers the view through roles.
 * The delegate reads a row only through those roles, so a new thing to paint needs a role in
 * data() first. Row height is fixed, and the offsets in paint() are laid out to fit it.
 */
#include "node_picker_model.h"

#include "node_palette.h"

#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace vantrell {

NodePickerModel::NodePickerModel(QObject* parent)
    : QAbstractListModel(parent), m_entries(NodePickerCatalog::entries()) {}

void NodePickerModel::setFilter(const QString& text) {
  // A filter can change rows anywhere, so the list is swapped inside a full reset; indexes taken
  // before it are no longer valid.
  beginResetModel();
  m_entries = NodePickerCatalog::filterCatalog(text);
  endResetModel();
}

int NodePickerModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: an entry has no children.
  return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

QVariant NodePickerModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_entries.size()) return QVariant();
  const NodeTemplate& e = m_entries.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return e.label;
    case Qt::AccessibleTextRole:
      return e.label + QStringLiteral(", ") + e.category;
    case TypeRole:
      return e.type;
    case CategoryRole:
      return e.category;
    case IconRole:
      return icons::glyph(pickerIcon(e.type));
    case ColorRole:
      return nodeColor(e.type);
    default:
      return QVariant();
  }
}

void NodePickerDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect row = option.rect.adjusted(8, 2, -8, -2);
  const bool current = option.state & QStyle::State_Selected;
  const bool hovered = option.state & QStyle::State_MouseOver;
  if (current || hovered) {
    QPainterPath back;
    back.addRoundedRect(row, 8, 8);
    // Selection wins over hover when a row has both.
    painter->fillPath(back, current ? Theme::raised : Theme::border);
  }

  const QColor color = index.data(NodePickerModel::ColorRole).value<QColor>();
  // With option.rect starting at x 0, the inset row starts at 8, the badge covers 16 to 51 and the
  // text starts at 65: QRect::right() is the last pixel inside, not the one after it.
  const QRect badge(row.left() + 8, row.center().y() - 18, 36, 36);
  QColor wash = color;
  wash.setAlphaF(0.2);
  QPainterPath badgePath;
  badgePath.addRoundedRect(badge, 8, 8);
  painter->fillPath(badgePath, wash);
  painter->setPen(color);
  painter->setFont(Theme::iconFont(20));
  painter->drawText(badge, Qt::AlignCenter, index.data(NodePickerModel::IconRole).toString());

  const int textLeft = badge.right() + 14;
  const QRect title(textLeft, row.top() + 8, row.right() - textLeft - 8, 20);
  const QRect subtitle(textLeft, title.bottom() + 2, title.width(), 16);
  painter->setPen(Qt::white);
  painter->setFont(Theme::textFont(14, true));
  painter->drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(painter->font()).elidedText(index.data().toString(), Qt::ElideRight, title.width()));
  painter->setPen(Theme::muted);
  painter->setFont(Theme::textFont(12));
  painter->drawText(subtitle, Qt::AlignLeft | Qt::AlignVCenter, index.data(NodePickerModel::CategoryRole).toString());
  painter->restore();
}

QSize NodePickerDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return QSize(option.rect.width(), kRowHeight);
}

}  // namespace vantrell
