/*
 * Draws each chat message as a rounded bubble, with a copy button and a foldable list of sources
 * under answers, and handles the mouse and keys on them. Painting, size hints, hit tests and the
 * placing of text views all take their rectangles from geometry(), which works them out anew from
 * the row's rectangle and the model's text documents, so what is drawn and what is clicked agree.
 * Those documents belong to the bubbles in the model, and measuring a row also sets their text
 * width. Source texts get a view this class opens and closes itself, while a bubble's own text
 * uses the list's normal editor path.
 */
#include "message_delegate.h"

#include "message_list_model.h"

#include "ui/theme/icons.h"
#include "chat/message_role.h"
#include "ui/theme/theme.h"

#include "ui/common/bubble_document.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolTip>
#include <QPainter>
#include <QPainterPath>

namespace vantrell {

namespace {

constexpr int kSide = 16;       // bubble to the list's edge
constexpr int kRowGap = 6;      // above each row
constexpr int kPadX = 14;
constexpr int kPadY = 10;
constexpr int kCopySize = 24;
constexpr int kSourcesBar = 32;
constexpr int kSourcePad = 8;
constexpr int kOpenerRow = 18;  // the "Open document" link above a source's text
// Code points of the installed Material Icons font.
constexpr char16_t kCopyIcon = icons::copy;
constexpr char16_t kSourcesIcon = icons::document;
constexpr char16_t kExpandIcon = icons::expandMore;
constexpr char16_t kCollapseIcon = icons::expandLess;
const QColor kBubbleDark = Theme::bubbleDark;
const QColor kSourceBox = Theme::sourceBox;
const QColor kSourceText = Theme::softText;

// The row a bubble's text view stands over, kept on the view.
constexpr char kEditedRow[] = "vantrellEditedRow";

bool isUser(const MessageListModel::Bubble& b) { return b.role == kUserRole; }

// Lays a document out at a width only when the width changed: setting it
// again would lay the whole text out anew.
void fitWidth(QTextDocument& doc, qreal width) {
  if (doc.textWidth() != width) doc.setTextWidth(width);
}

}  // namespace

MessageDelegate::MessageDelegate(MessageListModel* model, QObject* parent)
    : QStyledItemDelegate(parent), m_model(model) {}

// A bubble takes at most 60% of the window, but must also fit the list with a margin on both
// sides; the floor of 120 wins over both. In a 1000 pixel window a 700 pixel list gives min(600,
// 668) = 600, and a 500 pixel list gives 468. Without a view the limit is a fixed 400.
int MessageDelegate::bubbleWidthLimit(const QWidget* view) {
  if (!view) return 400;
  const int window = int(view->window()->width() * 0.6);
  return std::max(120, std::min(window, view->width() - 2 * kSide));
}

// Results are in the coordinates of rowRect, of which the height is not used. Parts the row
// doesn't have stay empty rectangles, and callers rely on that: isEmpty() skips drawing them and
// contains() fails for every point.
MessageDelegate::Geometry MessageDelegate::geometry(const QRect& rowRect, int row, const QWidget* view) const {
  const MessageListModel::Bubble& b = m_model->bubble(row);
  const int limit = bubbleWidthLimit(view);
  // The width has to be set before idealWidth() and size() are read, since both come from the
  // layout at that width.
  fitWidth(*b.text, limit - 2 * kPadX);
  // Short text shrinks its bubble: with a limit of 600 the text may take 572, but an ideal width
  // of 100.2 is rounded up to 101 and gives a bubble of 129.
  const int textWidth = std::min(int(std::ceil(b.text->idealWidth())), limit - 2 * kPadX);
  const int textHeight = int(std::ceil(b.text->size().height()));
  Geometry g;
  // The minimum of 8 keeps a bubble visible for a message with no text yet.
  const int width = std::max(textWidth, 8) + 2 * kPadX;
  // QRect::right() is the last pixel inside, hence the + 1. In a row covering 0 to 699, a bubble
  // 128 wide starts at 556 and ends at 683, which leaves 16 pixels free.
  const int left = isUser(b) ? rowRect.right() - kSide - width + 1 : rowRect.left() + kSide;
  g.bubble = QRect(left, rowRect.top() + kRowGap, width, textHeight + 2 * kPadY);
  g.text = g.bubble.adjusted(kPadX, kPadY, -kPadX, -kPadY);
  if (isUser(b)) return g;
  g.copy = QRect(g.bubble.left(), g.bubble.bottom() + 3, kCopySize, kCopySize);
  if (b.sources.isEmpty()) return g;
  // The bar spans the full limit rather than the bubble's width, so a short answer still has room
  // for the title and its sources.
  g.sources = QRect(g.bubble.left(), g.copy.bottom() + 4, limit, kSourcesBar);
  if (!b.sourcesOpen) return g;
  int top = g.sources.bottom() + 5;
  // Boxes and openers are appended in step with sourceTexts, so one index fits all three; paint()
  // and editorEvent() depend on it.
  for (const auto& source : b.sourceTexts) {
    fitWidth(*source, limit - 2 * kSourcePad);
    // A source text 40 high makes a box of 40 + 16 + 18 = 74, and the next box starts 79 below
    // this one's top.
    const int h = int(std::ceil(source->size().height())) + 2 * kSourcePad + kOpenerRow;
    const QRect box(g.sources.left(), top, limit, h);
    g.sourceBoxes.append(box);
    // Measured in the same font size that paint() draws the link with; change both together or the
    // label may no longer fit its click area.
    const int linkWidth = QFontMetrics(Theme::textFont(12)).horizontalAdvance(kOpenDocumentLabel) + 8;
    g.sourceOpeners.append(QRect(box.right() - kSourcePad - linkWidth + 1, box.top() + 4, linkWidth, kOpenerRow));
    top += h + 5;
  }
  return g;
}

QSize MessageDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The row's height is what is being asked for, so the layout runs in a row of height 0 at the
  // origin, and the lowest part found gives the height.
  const QRect row(0, 0, option.widget ? option.widget->width() : 600, 0);
  const Geometry g = geometry(row, index.row(), option.widget);
  int bottom = g.bubble.bottom();
  // The parts are tested from top to bottom, so the last one present decides. A user message with
  // text 20 high has its bubble at 6 to 45 and asks for 45 + 6 = 51.
  if (!g.copy.isEmpty()) bottom = g.copy.bottom();
  if (!g.sources.isEmpty()) bottom = g.sources.bottom();
  if (!g.sourceBoxes.isEmpty()) bottom = g.sourceBoxes.last().bottom();
  return QSize(row.width(), bottom + kRowGap);
}

void MessageDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const MessageListModel::Bubble& b = m_model->bubble(index.row());
  const Geometry g = geometry(option.rect, index.row(), option.widget);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  QPainterPath bubble;
  // The half pixel inset puts the middle of the 1 pixel border on pixel centres, which keeps the
  // antialiased line sharp.
  bubble.addRoundedRect(QRectF(g.bubble).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  const bool user = isUser(b);
  painter->fillPath(bubble, user ? Theme::accent : kBubbleDark);
  if (!user) {
    painter->setPen(QPen(Theme::border, 1));
    painter->drawPath(bubble);
  }
  if (option.state & QStyle::State_HasFocus) {
    painter->setPen(QPen(user ? QColor(Qt::white) : Theme::accent, 1, Qt::DotLine));
    painter->drawRoundedRect(QRectF(g.bubble).adjusted(2, 2, -2, -2), 10, 10);
  }

  QAbstractTextDocumentLayout::PaintContext context;
  context.palette.setColor(QPalette::Text, user ? QColor(Qt::black) : QColor(Qt::white));
  context.palette.setColor(QPalette::Link, user ? Theme::linkOnAccent : BubbleDocument::kLink);
  // Only the lines in view are drawn: a long answer would otherwise lay out
  // its glyphs for every line on every repaint while it streams.
  QRect visible = g.text;
  if (const auto* view = qobject_cast<const QAbstractScrollArea*>(option.widget))
    visible &= view->viewport()->rect();
  // The layout expects its clip in document coordinates. With the text's top scrolled to -300, the
  // clip starts 300 down the document.
  context.clip = QRectF(visible.translated(-g.text.topLeft()));
  // The inner save and restore confine the shift and the clip to the text; the parts below are
  // drawn in the list's coordinates again.
  painter->save();
  painter->translate(g.text.topLeft());
  painter->setClipRect(QRect(QPoint(0, 0), g.text.size()));
  b.text->documentLayout()->draw(painter, context);
  painter->restore();

  if (!g.copy.isEmpty()) {
    painter->setFont(Theme::iconFont(16));
    painter->setPen(Theme::muted);
    painter->drawText(g.copy, Qt::AlignCenter, QString(QChar(kCopyIcon)));
  }
  if (!g.sources.isEmpty()) {
    QPainterPath bar;
    bar.addRoundedRect(QRectF(g.sources).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter->fillPath(bar, Theme::surface);
    painter->setPen(QPen(Theme::border, 1));
    painter->drawPath(bar);
    painter->setFont(Theme::iconFont(18));
    painter->setPen(Theme::accent);
    const QRect icon(g.sources.left() + 8, g.sources.top(), 22, g.sources.height());
    painter->drawText(icon, Qt::AlignCenter, QString(QChar(kSourcesIcon)));
    painter->setPen(Theme::muted);
    const QRect chevron(g.sources.right() - 30, g.sources.top(), 22, g.sources.height());
    painter->drawText(chevron, Qt::AlignCenter, QString(QChar(b.sourcesOpen ? kCollapseIcon : kExpandIcon)));
    painter->setFont(Theme::textFont(13));
    painter->setPen(Qt::white);
    // The title gets the space between icon and chevron, less 6 pixels on each side.
    painter->drawText(QRect(icon.right() + 6, g.sources.top(), chevron.left() - icon.right() - 12, g.sources.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, sourcesTitle(int(b.sources.size())));
    for (int i = 0; i < g.sourceBoxes.size(); ++i) {
      const QRect box = g.sourceBoxes[i];
      QPainterPath boxPath;
      boxPath.addRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
      painter->fillPath(boxPath, kSourceBox);
      painter->setPen(QPen(Theme::border, 1));
      painter->drawPath(boxPath);
      QAbstractTextDocumentLayout::PaintContext small;
      small.palette.setColor(QPalette::Text, kSourceText);
      painter->save();
      // The text starts below the row kept for the link. openSource() uses the same offsets, so an
      // opened view lies over the painted text.
      painter->translate(box.topLeft() + QPoint(kSourcePad, kSourcePad + kOpenerRow));
      b.sourceTexts[i]->documentLayout()->draw(painter, small);
      painter->restore();
      QFont link = Theme::textFont(12);
      link.setUnderline(true);
      painter->setFont(link);
      painter->setPen(BubbleDocument::kLink);
      painter->drawText(g.sourceOpeners[i], Qt::AlignRight | Qt::AlignVCenter, kOpenDocumentLabel);
    }
  }
  painter->restore();
}

bool MessageDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
  const bool press = event->type() == QEvent::MouseButtonPress;
  if (!press && event->type() != QEvent::MouseButtonRelease)
    return QStyledItemDelegate::editorEvent(event, model, option, index);
  auto* mouse = static_cast<QMouseEvent*>(event);
  const QPoint at = mouse->position().toPoint();
  // The option's rectangle and the mouse position share the viewport's coordinates, so the
  // rectangles can be tested directly.
  const Geometry g = geometry(option.rect, index.row(), option.widget);
  // A source (and its document's link) opens on the press: the press may
  // already have closed the bubble's text view, and then the list keeps the
  // release to itself.
  for (int i = 0; i < g.sourceOpeners.size(); ++i) {
    // Openers lie inside their source boxes and so must be tested first, or the box would take the
    // click. The release is swallowed as well, without acting a second time.
    if (!g.sourceOpeners[i].contains(at)) continue;
    if (press && mouse->button() == Qt::LeftButton) emit openDocumentRequested(index.row(), i);
    return true;
  }
  for (int i = 0; i < g.sourceBoxes.size(); ++i) {
    if (!g.sourceBoxes[i].contains(at)) continue;
    auto* view = qobject_cast<QAbstractItemView*>(const_cast<QWidget*>(option.widget));
    if (press && mouse->button() == Qt::LeftButton && view) openSource(view, option.rect, index.row(), i);
    return true;
  }
  // Everything below acts on the release; the press goes to the base class first.
  if (press) return QStyledItemDelegate::editorEvent(event, model, option, index);
  if (g.copy.contains(at)) {
    copyRow(index.row());
    return true;
  }
  if (g.sources.contains(at)) {
    m_model->toggleSources(index.row());
    return true;
  }
  // anchorAt() wants a point relative to the document and gives an empty string where there is no
  // link; such clicks fall through to the base class.
  if (g.text.contains(at)) {
    const QString anchor =
        m_model->bubble(index.row()).text->documentLayout()->anchorAt(QPointF(at - g.text.topLeft()));
    if (!anchor.isEmpty()) {
      BubbleDocument::openLink(QUrl(anchor));
      return true;
    }
  }
  return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool MessageDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                const QModelIndex& index) {
  if (event->type() == QEvent::ToolTip) {
    const QRect copy = geometry(option.rect, index.row(), view).copy;
    if (copy.contains(event->pos())) {
      // Passing the button's rectangle makes the tooltip vanish once the cursor leaves it.
      QToolTip::showText(event->globalPos(), kCopyLabel, view->viewport(), copy);
      return true;
    }
  }
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// Puts a text view over one painted source, replacing the one opened before. Rows or sources out
// of range are ignored.
void MessageDelegate::openSource(QAbstractItemView* view, const QRect& rowRect, int row, int source) {
  if (row < 0 || row >= m_model->rowCount()) return;
  const MessageListModel::Bubble& b = m_model->bubble(row);
  if (source < 0 || source >= b.sourceTexts.size()) return;
  const Geometry g = geometry(rowRect, row, view);
  // A bubble can hold source texts while its sources are folded; geometry() then has no boxes, and
  // there is no place to put a view.
  if (source >= g.sourceBoxes.size()) return;
  delete m_sourceView;
  auto* text = new BubbleTextView(*b.sourceTexts[source], kSourceText, view->viewport());
  text->setObjectName(QStringLiteral("chatSourceText"));
  text->setGeometry(
      g.sourceBoxes[source].adjusted(kSourcePad, kSourcePad + kOpenerRow, -kSourcePad + 2, -kSourcePad + 2));
  m_sourceView = text;
  // Its place is only right until the list moves or changes.
  auto close = [text = QPointer<QWidget>(text)] {
    // Several of these signals may arrive before the view is gone. The guarded pointer and
    // deleteLater() make repeats harmless, and with the view as context the connections end with
    // it.
    if (text) text->deleteLater();
  };
  connect(view->verticalScrollBar(), &QScrollBar::valueChanged, text, close);
  connect(m_model, &QAbstractItemModel::modelReset, text, close);
  connect(m_model, &QAbstractItemModel::rowsInserted, text, close);
  connect(m_model, &MessageListModel::rowResized, text, close);
  // m_sourceView is already set here, because eventFilter() recognises the view by it.
  text->installEventFilter(this);
  text->show();
  // The view closes on losing the focus, so it has to have it first.
  text->setFocus(Qt::MouseFocusReason);
}

// Serves two kinds of view: the source view, which is closed here, and the list's editors, where
// plain Space is taken and the rest goes to the base class.
bool MessageDelegate::eventFilter(QObject* watched, QEvent* event) {
  // The source view is no editor of the list: the list must not see it go.
  if (watched && watched == m_sourceView) {
    const bool escape = event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
    // The view is still receiving this event, so it is deleted later rather than at once. Escape
    // stops here, while the loss of focus still reaches the view.
    if (event->type() == QEvent::FocusOut || escape) m_sourceView->deleteLater();
    return escape;
  }
  // Keys that make a row current open its text view, which takes the focus:
  // Space opens and closes the row's sources there as it does on the list
  // (a read-only view has no use for it).
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space &&
      static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
    // Objects without the property, and rows removed meanwhile, give an invalid index and are left
    // to the base class.
    const auto row = watched ? watched->property(kEditedRow).value<QPersistentModelIndex>() : QPersistentModelIndex();
    if (row.isValid()) {
      m_model->toggleSources(row.row());
      return true;
    }
  }
  return QStyledItemDelegate::eventFilter(watched, event);
}

// Copies the bubble's shown string rather than reading the document. An invalid row leaves the
// clipboard alone and sends no signal.
void MessageDelegate::copyRow(int row) {
  if (row < 0 || row >= m_model->rowCount()) return;
  QGuiApplication::clipboard()->setText(m_model->bubble(row).shown);
  emit copied();
}

QWidget* MessageDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
  const MessageListModel::Bubble& b = m_model->bubble(index.row());
  auto* view = new BubbleTextView(*b.text, isUser(b) ? QColor(Qt::black) : QColor(Qt::white), parent);
  // A persistent index follows its row when others are inserted above it, where a plain row number
  // would go stale. eventFilter() reads it back.
  view->setProperty(kEditedRow, QVariant::fromValue(QPersistentModelIndex(index)));
  return view;
}

void MessageDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
  // The same text rectangle paint() uses, so the text stays put when the view opens, with 2 pixels
  // more room to the right and below.
  editor->setGeometry(geometry(option.rect, index.row(), option.widget).text.adjusted(0, 0, 2, 2));
}

}  // namespace vantrell
