#pragma once

#include "chat/quick_chat_message.h"
#include "ui/common/bubble_document.h"

#include <QAbstractListModel>
#include <QList>

#include <memory>

namespace vantrell {

// The quick-chat conversation as rows. The notifier publishes a whole new
// list for every piece of a reply; this model works out what changed, so a
// piece appends to the last bubble's text and lays out only that bubble.
class QuickChatListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  struct Bubble {
    QString id;
    MessageRole role = MessageRole::user;
    QString text;
    bool formatted = false;  // drawn from Markdown, not as plain text
    std::shared_ptr<BubbleDocument> document;
  };

  static const MarkdownLook& look();
  static constexpr int kLineHeightPercent = 150;

  using QAbstractListModel::QAbstractListModel;

  // The conversation as the notifier has it now, and whether a reply is
  // being written (its last bubble then stays plain).
  void update(const QList<QuickChatMessage>& messages, bool generating);

  const Bubble& bubble(int row) const { return m_bubbles[row]; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 signals:
  // A bubble's text grew or was rendered anew: its height may have changed.
  void rowResized(int row);

 private:
  static Bubble bubbleOf(const QuickChatMessage& message, bool formatted);
  static bool shownFormatted(const QuickChatMessage& message, bool lastWhileGenerating);

  QList<Bubble> m_bubbles;
};

}  // namespace vantrell
