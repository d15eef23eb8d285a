#include "log_line_delegate.h"

#include "log_list_model.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

namespace vantrell {
namespace {

constexpr char16_t kFirstStrongIsolate = 0x2068;

QStringList wrap(const QString& text, const QFont& font, int width, int maxLines) {
  QStringList lines;
  if (width <= 0) return {text};
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setTextDirection(Qt::LeftToRight);
  layout.setTextOption(option);
  layout.setCacheEnabled(false);
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    if (lines.size() == maxLines - 1) {
      // The last line allowed takes the rest, elided.
      const QString rest = text.mid(line.textStart());
      lines.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, width));
      break;
    }
    lines.append(text.mid(line.textStart(), line.textLength()));
  }
  layout.endLayout();
  // A line after the first is a paragraph of its own when drawn: it keeps the
  // isolation the first one opened.
  for (int i = 1; i < lines.size(); ++i) lines[i].prepend(QChar(kFirstStrongIsolate));
  if (lines.isEmpty()) lines.append(QString());
  return lines;
}

}  // namespace

QFont LogLineDelegate::lineFont(bool bold) {
  QFont font(QStringLiteral("Courier"));
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPixelSize(13);
  font.setBold(bold);
  return font;
}

LogLineDelegate::LogLineDelegate(QObject* parent)
    : QStyledItemDelegate(parent),
      m_font(lineFont()),
      m_boldFont(lineFont(true)),
      m_lineHeight(QFontMetrics(m_boldFont).height()) {}

QStringList LogLineDelegate::messageLines(const QModelIndex& index, int width) const {
  const qint64 id = index.data(LogListModel::IdRole).toLongLong();
  Layout& cached = m_layouts[id];
  if (cached.width != width) {
    const bool error = index.data(LogListModel::IsErrorRole).toBool();
    cached.width = width;
    cached.lines = wrap(index.data(Qt::DisplayRole).toString(), error ? m_boldFont : m_font, width, kMaxMessageLines);
  }
  // Rows come and go with a live log; the cache forgets what it no longer
  // needs once it holds far more than a page of rows.
  if (m_layouts.size() > 4 * 500 + 100) {
    const Layout keep = cached;
    m_layouts.clear();
    m_layouts.insert(id, keep);
    return keep.lines;
  }
  return cached.lines;
}

QSize LogLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const int width = option.rect.width() > 0 ? option.rect.width()
                    : qobject_cast<const QAbstractItemView*>(option.widget)
                        ? static_cast<const QAbstractItemView*>(option.widget)->viewport()->width()
                        : 800;
  const int lines = int(messageLines(index, width - messageLeft()).size());
  return {width, lines * m_lineHeight + 2 * kVerticalPadding};
}

void LogLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  painter->save();
  const QRect r = option.rect;
  if (option.state & QStyle::State_MouseOver) painter->fillRect(r, QColor(255, 255, 255, 14));
  const bool error = index.data(LogListModel::IsErrorRole).toBool();
  const int top = r.top() + kVerticalPadding;

  painter->setFont(m_font);
  painter->setPen(kTimeColor);
  painter->drawText(QRect(r.left(), top, kTimeWidth, m_lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                    index.data(LogListModel::TimeRole).toString());
  painter->setPen(kWorkflowColor);
  const QString workflow = QFontMetrics(m_font).elidedText(index.data(LogListModel::WorkflowRole).toString(),
                                                           Qt::ElideRight, kWorkflowWidth - 6);
  painter->drawText(QRect(r.left() + kTimeWidth, top, kWorkflowWidth, m_lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                    workflow);

  painter->setFont(error ? m_boldFont : m_font);
  painter->setPen(error ? kErrorColor : kInfoColor);
  const int left = r.left() + messageLeft();
  const int width = r.width() - messageLeft();
  const QStringList lines = messageLines(index, width);
  for (int i = 0; i < lines.size(); ++i)
    painter->drawText(QRect(left, top + i * m_lineHeight, width, m_lineHeight),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, lines[i]);
  painter->restore();
}

}  // namespace vantrell
