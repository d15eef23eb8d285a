/*
 * Draws log rows from two caches filled on demand by const methods. sizeHint asks layoutOf for the
 * wrapped lines alone, while paint makes it also build the static texts, which are then drawn at
 * fixed column offsets. Layouts are kept per row id for one width at a time; the static texts are
 * shared between rows with equal text, in one table per font weight.
 */
#include "log_line_delegate.h"

#include "log_list_model.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

namespace vantrell {
namespace {

constexpr char16_t kFirstStrongIsolate = 0x2068;

// With maxLines 4, three lines are taken as laid out and the fourth gets everything left, elided
// only if that is too wide. Without a positive width there is nothing to break against, so the
// text comes back whole.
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

// Line height comes from the bold font and cell width from the wider of the two, so one set of
// numbers serves normal and error rows. Members are initialised in declaration order: the fonts
// must stay declared ahead of the metrics that read them.
LogLineDelegate::LogLineDelegate(QObject* parent)
    : QStyledItemDelegate(parent),
      m_font(lineFont()),
      m_boldFont(lineFont(true)),
      m_lineHeight(QFontMetrics(m_boldFont).height()),
      m_cellWidth(std::max(QFontMetrics(m_font).horizontalAdvance(QLatin1Char('M')),
                           QFontMetrics(m_boldFont).horizontalAdvance(QLatin1Char('M')))) {}

QStringList LogLineDelegate::messageLines(const QModelIndex& index, int width) const {
  return layoutOf(index, width, false).lines;
}

// A cached row is checked by width alone, so its text and error flag must stay the same under its
// id.
const LogLineDelegate::Layout& LogLineDelegate::layoutOf(const QModelIndex& index, int width, bool forPaint) const {
  const qint64 id = index.data(LogListModel::IdRole).toLongLong();
  // Rows come and go with a live log; the cache forgets what it no longer
  // needs once it holds far more than a page of rows.
  if (m_layouts.size() > 4 * 500 + 100 && !m_layouts.contains(id)) m_layouts.clear();
  // Taken after the clear above, which would leave the reference dangling. Nothing below adds to
  // m_layouts, so it holds until the next call.
  Layout& cached = m_layouts[id];
  if (cached.width != width) {
    cached.width = width;
    cached.prepared = false;
    cached.error = index.data(LogListModel::IsErrorRole).toBool();
    const QString message = index.data(Qt::DisplayRole).toString();
    // The view asks every row's height but paints only the rows in sight: a
    // message well within the width is one line without laying it out.
    if (estimatedWidth(message) <= width * 9 / 10) {
      cached.lines = QStringList{message};
    } else {
      // With a cell of 8 and a width of 615 the limit is 553: 69 cells (552) skip this branch, 70
      // (560) are measured. The measured text goes into m_texts, so a message that fits after all
      // need not be shaped again for painting.
      cached.drawn = {prepared(message, cached.error)};
      cached.lines = QStringList{message};
      if (cached.drawn.front().size().width() > width)
        cached.lines = wrap(message, cached.error ? m_boldFont : m_font, width, kMaxMessageLines);
    }
  }
  if (!forPaint || cached.prepared) return cached;
  cached.prepared = true;
  cached.drawn.clear();
  for (const QString& line : std::as_const(cached.lines)) cached.drawn.append(prepared(line, cached.error));
  cached.time = prepared(index.data(LogListModel::TimeRole).toString(), false);
  const QString workflow = index.data(LogListModel::WorkflowRole).toString();
  // Stored under the full name although the text is elided, so a repeated workflow skips the
  // elision too.
  cached.workflow = m_texts[0].contains(workflow)
                        ? m_texts[0].value(workflow)
                        : prepared(QFontMetrics(m_font).elidedText(workflow, Qt::ElideRight, kWorkflowWidth - 6), false);
  m_texts[0].insert(workflow, cached.workflow);
  return cached;
}

int LogLineDelegate::estimatedWidth(const QString& text) const {
  // Cells of the monospace font: two for wide characters (emoji, CJK and
  // the like), none for combining marks and format characters.
  int cells = 0;
  // A surrogate pair counts through its high half. "▶️ Run" gives 2 for the sign, 0 for its
  // variation selector and 4 for the rest: 6 cells.
  for (const QChar ch : text) {
    const char16_t c = ch.unicode();
    if (ch.isLowSurrogate() || ch.category() == QChar::Mark_NonSpacing || ch.category() == QChar::Other_Format) continue;
    cells += (c >= 0x1100 || ch.isHighSurrogate()) ? 2 : 1;
  }
  return cells * m_cellWidth;
}

QStaticText LogLineDelegate::prepared(const QString& text, bool bold) const {
  QHash<QString, QStaticText>& texts = m_texts[bold ? 1 : 0];
  const auto found = texts.constFind(text);
  if (found != texts.constEnd()) return *found;
  if (texts.size() > 4000) texts.clear();
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  option.setTextDirection(Qt::LeftToRight);
  QStaticText s(text);
  s.setTextFormat(Qt::PlainText);
  s.setTextOption(option);
  // Shaped for this exact font; paint must set the same one before drawing, or Qt lays the text
  // out again.
  s.prepare(QTransform(), bold ? m_boldFont : m_font);
  texts.insert(text, s);
  return s;
}

QSize LogLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // This should match the width paint gets, since a different one makes layoutOf lay the row out
  // again.
  const int width = option.rect.width() > 0 ? option.rect.width()
                    : qobject_cast<const QAbstractItemView*>(option.widget)
                        ? static_cast<const QAbstractItemView*>(option.widget)->viewport()->width()
                        : 800;
  const int lines = int(messageLines(index, width - messageLeft()).size());
  return {width, lines * m_lineHeight + 2 * kVerticalPadding};
}

void LogLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QRect r = option.rect;
  const Layout& layout = layoutOf(index, r.width() - messageLeft(), true);
  painter->save();
  if (option.state & QStyle::State_MouseOver) painter->fillRect(r, QColor(255, 255, 255, 14));
  const int top = r.top() + kVerticalPadding;
  const int baselineShift = (m_lineHeight - QFontMetrics(m_font).height()) / 2;

  painter->setFont(m_font);
  painter->setPen(kTimeColor);
  painter->drawStaticText(QPointF(r.left(), top + baselineShift), layout.time);
  painter->setPen(kWorkflowColor);
  painter->drawStaticText(QPointF(r.left() + kTimeWidth, top + baselineShift), layout.workflow);

  painter->setFont(layout.error ? m_boldFont : m_font);
  painter->setPen(layout.error ? kErrorColor : kInfoColor);
  const int left = r.left() + messageLeft();
  // Set only after the time and workflow are drawn, as it would cut them off. QRect::right() is
  // left + width - 1, hence the + 1: a row 800 wide from 0 clips to 799 - 185 + 1 = 615.
  painter->setClipRect(QRect(left, r.top(), r.right() - left + 1, r.height()), Qt::IntersectClip);
  for (int i = 0; i < layout.drawn.size(); ++i)
    painter->drawStaticText(QPointF(left, top + i * m_lineHeight), layout.drawn[i]);
  painter->restore();
}

}  // namespace vantrell
