/*
 * Measures and paints the chat bubbles and handles clicks on their links; the text itself lives in
 * the list model's documents. bubbleRect() is the shared geometry: sizeHint() takes the row's
 * height from it, paint() the ground and the text's place, and editorEvent() the offset from mouse
 * to document. It also sets the document's wrap width, so it has to run before the document is
 * drawn or searched for a link.
 */
#include "quick_chat_delegate.h"

#include "quick_chat_list_model.h"

#include <QAbstractScrollArea>
#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace vantrell {

namespace {

// Setting the width can lay the whole document out again, and bubbleRect() runs for measuring,
// painting and clicks alike, so an unchanged width is skipped.
void fitWidth(QTextDocument& doc, qreal width) {
  if (doc.textWidth() != width) doc.setTextWidth(width);
}

}  // namespace

QuickChatDelegate::QuickChatDelegate(QuickChatListModel* model, QObject* parent)
    : QStyledItemDelegate(parent), m_model(model) {}

// A 360px row gives 360 * 5 / 6 = 300, less 2 * 16 of padding, so 268px of text. The floor of 60
// keeps a very narrow row from giving a negative width.
int QuickChatDelegate::textWidthLimit(int rowWidth) const {
  // A bubble leaves a sixth of the row free, so whose it is shows at a glance.
  return std::max(60, rowWidth * 5 / 6 - 2 * kPadX);
}

QRect QuickChatDelegate::bubbleRect(const QRect& rowRect, int row) const {
  const QuickChatListModel::Bubble& b = m_model->bubble(row);
  const int limit = textWidthLimit(rowRect.width());
  fitWidth(*b.document, limit);
  // Shrinks the bubble to its longest line: an ideal width of 41.3 becomes 42px, and a long text
  // stops at the limit.
  const int textWidth = std::max(8, std::min(int(std::ceil(b.document->idealWidth())), limit));
  const int textHeight = int(std::ceil(b.document->size().height()));
  const int width = textWidth + 2 * kPadX;
  // QRect::right() is left + width - 1, hence the + 1: a row from 0 to 359 and a 100px bubble give
  // left = 260.
  const int left = b.role == MessageRole::user ? rowRect.right() - width + 1 : rowRect.left();
  return QRect(left, rowRect.top(), width, textHeight + 2 * kPadY);
}

QSize QuickChatDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const int width = option.widget ? option.widget->width() : 360;
  // The bubble's size depends on the row's width alone, so a height of 0 will do here.
  const QRect bubble = bubbleRect(QRect(0, 0, width, 0), index.row());
  return QSize(width, bubble.height() + kGapBelow);
}

void QuickChatDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QuickChatListModel::Bubble& b = m_model->bubble(index.row());
  const QRect bubble = bubbleRect(option.rect, index.row());
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(bubble), kRadius, kRadius);
  painter->fillPath(path, b.role == MessageRole::user ? kUserBubble : kReplyBubble);
  if (option.state & QStyle::State_HasFocus) {
    painter->setPen(QPen(QColor(255, 255, 255, 140), 1, Qt::DotLine));
    painter->drawRoundedRect(QRectF(bubble).adjusted(2, 2, -2, -2), kRadius - 2, kRadius - 2);
  }
  painter->translate(bubble.topLeft() + QPoint(kPadX, kPadY));
  if (b.formatted) {
    const QColor ground = QuickChatListModel::look().codeBlockBackground;
    // A run of code lines spans the bubble's text and takes in the margins
    // the document keeps above and below it.
    const qreal width = bubble.width() - 2 * kPadX;
    // Painted before the text, which would be covered otherwise. A block at 40 that is 60 high
    // gets a box from 34 to 106.
    for (const QRectF& code : b.document->codeBlockRects()) {
      QPainterPath box;
      box.addRoundedRect(QRectF(0, code.top() - 6, width, code.height() + 12), 8, 8);
      painter->fillPath(box, ground);
    }
  }
  QAbstractTextDocumentLayout::PaintContext context;
  // Only the lines in view are drawn.
  QRect visible = option.rect;
  if (const auto* view = qobject_cast<const QAbstractScrollArea*>(option.widget))
    visible &= view->viewport()->rect();
  // The clip is in the document's coordinates, so the painter's translation is taken off again.
  context.clip = QRectF(visible.translated(-(bubble.topLeft() + QPoint(kPadX, kPadY))));
  context.palette.setColor(QPalette::Text, Qt::white);
  context.palette.setColor(QPalette::Link, BubbleDocument::kLink);
  b.document->documentLayout()->draw(painter, context);
  painter->restore();
}

bool QuickChatDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
  if (event->type() == QEvent::MouseButtonRelease) {
    const QRect bubble = bubbleRect(option.rect, index.row());
    // Uses the same offset as paint(): a release at (300, 50) on a bubble at (260, 20) is (24, 18)
    // in the document.
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint() - bubble.topLeft() - QPoint(kPadX, kPadY);
    const QString anchor = m_model->bubble(index.row()).document->documentLayout()->anchorAt(at);
    if (!anchor.isEmpty()) {
      BubbleDocument::openLink(QUrl(anchor));
      return true;
    }
  }
  return QStyledItemDelegate::editorEvent(event, model, option, index);
}

}  // namespace vantrell
