#pragma once

#include "ui/theme/theme.h"

#include <QStyledItemDelegate>

namespace vantrell {

class QuickChatListModel;

// Draws the quick-chat bubbles: the user's on the right in the deep purple
// accent, replies on the left on a faint white; a formatted reply's code
// blocks as rounded dark boxes behind the text.
class QuickChatDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kPadX = 16;
  static constexpr int kPadY = 12;
  static constexpr int kGapBelow = 12;
  static constexpr int kRadius = 12;
  static inline const QColor kUserBubble = Theme::withAlpha(Theme::deepPurpleAccent, 204);
  static inline const QColor kReplyBubble{255, 255, 255, 13};

  explicit QuickChatDelegate(QuickChatListModel* model, QObject* parent = nullptr);

  // The bubble of a row laid in rowRect.
  QRect bubbleRect(const QRect& rowRect, int row) const;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

 private:
  int textWidthLimit(int rowWidth) const;

  QuickChatListModel* m_model;
};

}  // namespace vantrell
