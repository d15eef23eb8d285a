/*
 * Feeds the list of imported documents to a view and paints each one as a rounded card. The model
 * replaces its rows as a whole; the delegate fetches the name and the detail line from it by role,
 * fits them between the icon and the delete button, and leaves drawing that button to its base
 * class.
 */
#include "document_list.h"

#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace vantrell {

namespace {
constexpr char16_t kDocumentIcon = icons::document;
// Empty strip below each card. It is part of the row: sizeHint adds it, while paint and deleteRect
// take it off again, so these three must agree.
constexpr int kGap = 6;
}  // namespace

QString DocumentListModel::detailLine(const KnowledgeDocument& document) {
  // Day and month get no leading zeros: 5 March 2024 with 12 chunks reads "Imported: 5.3.2024 • 12
  // Vector Chunks". An invalid date reads 0.0.0.
  const QDate d = document.importDate.date();
  return QStringLiteral("Imported: %1.%2.%3 \u2022 %4 Vector Chunks")
      .arg(d.day())
      .arg(d.month())
      .arg(d.year())
      .arg(document.chunkCount);
}

void DocumentListModel::setDocuments(QList<KnowledgeDocument> documents) {
  // A reset costs a view its selection and current row, so an unchanged list must not cause one.
  if (documents == m_documents) return;
  beginResetModel();
  m_documents = std::move(documents);
  endResetModel();
}

int DocumentListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(m_documents.size());
}

QVariant DocumentListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_documents.size()) return {};
  const KnowledgeDocument& d = m_documents[index.row()];
  switch (role) {
    case Qt::DisplayRole:
      return d.fileName;
    case Qt::AccessibleTextRole:
      return d.fileName + QStringLiteral(", ") + detailLine(d);
    case IdRole:
      return d.id;
    case DetailRole:
      return detailLine(d);
    default:
      return {};
  }
}

DocumentDelegate::DocumentDelegate(QObject* parent)
    : RowDeleteDelegate({.idRole = DocumentListModel::IdRole, .iconPixelSize = 20, .hover = Theme::redAccent,
                         .label = kDeleteLabel},
                        parent) {}

QRect DocumentDelegate::deleteRect(const QRect& rowRect) {
  const QRect row = rowRect.adjusted(0, 0, 0, -kGap);
  // For a 400 by 70 row at the origin the card is 64 high, and the button is a 32 pixel square at
  // x = 399 - 44 = 355, y = 31 - 16 = 15.
  return QRect(row.right() - 44, row.center().y() - 16, 32, 32);
}

void DocumentDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect row = option.rect.adjusted(0, 0, 0, -kGap);
  const bool hovered = option.state & QStyle::State_MouseOver;
  QPainterPath path;
  // The half pixel inset centres the one pixel outline on whole pixels, which keeps it sharp under
  // antialiasing.
  path.addRoundedRect(QRectF(row).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  painter->fillPath(path, hovered ? Theme::hover : Theme::surface);
  painter->setPen(QPen(option.state & QStyle::State_HasFocus ? Theme::accent : Theme::border, 1));
  painter->drawPath(path);

  painter->setFont(Theme::iconFont(26));
  painter->setPen(Theme::accent);
  const QRect icon(row.left() + 14, row.top(), 30, row.height());
  painter->drawText(icon, Qt::AlignCenter, QString(QChar(kDocumentIcon)));

  const QRect del = deleteRect(option.rect);
  // In that same row the icon ends at x = 43, so the text starts at 55 and is 355 - 43 - 24 = 288
  // wide, leaving 12 pixels before the button.
  const QRect text(icon.right() + 12, row.top() + 12, del.left() - icon.right() - 24, row.height() - 24);
  const QFont name = Theme::textFont(15, true);
  painter->setFont(name);
  painter->setPen(Qt::white);
  // Cut in the middle, a long file name keeps its beginning and its extension.
  painter->drawText(QRect(text.left(), text.top(), text.width(), text.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(name).elidedText(index.data().toString(), Qt::ElideMiddle, text.width()));
  painter->setFont(Theme::textFont(12));
  painter->setPen(Theme::muted);
  painter->drawText(QRect(text.left(), text.top() + text.height() / 2, text.width(), text.height() / 2),
                    Qt::AlignLeft | Qt::AlignVCenter, index.data(DocumentListModel::DetailRole).toString());

  // Restored first, so that paintDelete gets the painter as the view handed it over.
  painter->restore();
  paintDelete(painter, option);
}

QSize DocumentDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return QSize(option.rect.width(), kRowHeight + kGap);
}

}  // namespace vantrell
