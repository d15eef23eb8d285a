#include "quick_chat_list_model.h"

#include "ui/theme/theme.h"

namespace vantrell {

const MarkdownLook& QuickChatListModel::look() {
  static const MarkdownLook look = [] {
    MarkdownLook l;
    l.inlineCode = BubbleDocument::kInlineCode;
    l.inlineCodeBackground = QColor(0, 0, 0, 77);
    l.codeText = Theme::light;
    l.codeBlockBackground = QColor(0, 0, 0, 128);
    l.codeBlockGroundInDocument = false;
    l.link = BubbleDocument::kLink;
    l.lineHeightPercent = kLineHeightPercent;
    return l;
  }();
  return look;
}

// A reply stays plain while it grows, because update() can append to plain text only; the first
// update() after generating ends rebuilds it from Markdown.
bool QuickChatListModel::shownFormatted(const QuickChatMessage& message, bool lastWhileGenerating) {
  return message.role != MessageRole::user && !lastWhileGenerating;
}

QuickChatListModel::Bubble QuickChatListModel::bubbleOf(const QuickChatMessage& message, bool formatted) {
  Bubble b;
  b.id = message.id;
  b.role = message.role;
  b.text = message.text;
  b.formatted = formatted;
  b.document = formatted ? std::shared_ptr<BubbleDocument>(BubbleDocument::markdown(message.text, look()))
                         : std::shared_ptr<BubbleDocument>(BubbleDocument::plain(message.text, kLineHeightPercent));
  return b;
}

void QuickChatListModel::update(const QList<QuickChatMessage>& messages, bool generating) {
  // Counts the leading rows whose ids match. Rows a, b, c against messages a, c give 1, fewer than
  // the three held, so the model resets; an empty list of messages does the same to any rows held.
  qsizetype same = 0;
  while (same < m_bubbles.size() && same < messages.size() && m_bubbles[same].id == messages[same].id) ++same;
  if (same < m_bubbles.size()) {
    // Cleared, or not the list we have grown: start over.
    beginResetModel();
    m_bubbles.clear();
    for (qsizetype i = 0; i < messages.size(); ++i)
      m_bubbles.append(bubbleOf(messages[i], shownFormatted(messages[i], generating && i == messages.size() - 1)));
    endResetModel();
    return;
  }
  // From here on there are at least as many messages as rows and their ids match, so one index
  // serves both.
  for (qsizetype i = 0; i < m_bubbles.size(); ++i) {
    Bubble& b = m_bubbles[i];
    const QuickChatMessage& m = messages[i];
    const bool formatted = shownFormatted(m, generating && i == messages.size() - 1);
    if (b.text == m.text && b.formatted == formatted) continue;
    // With "Hel" held and "Hello" given, just "lo" is appended. Text that changed in another way,
    // or a switch of format, needs a new document.
    if (!formatted && !b.formatted && m.text.startsWith(b.text)) {
      b.document->append(m.text.mid(b.text.size()));
      b.text = m.text;
    } else {
      b = bubbleOf(m, formatted);
    }
    emit dataChanged(index(int(i)), index(int(i)));
    emit rowResized(int(i));
  }
  if (messages.size() > m_bubbles.size()) {
    // The last row is inclusive: 2 rows held and 4 messages insert rows 2 to 3.
    beginInsertRows({}, int(m_bubbles.size()), int(messages.size() - 1));
    for (qsizetype i = m_bubbles.size(); i < messages.size(); ++i)
      m_bubbles.append(bubbleOf(messages[i], shownFormatted(messages[i], generating && i == messages.size() - 1)));
    endInsertRows();
  }
}

int QuickChatListModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a row of this flat list, and rows have no children.
  return parent.isValid() ? 0 : int(m_bubbles.size());
}

QVariant QuickChatListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_bubbles.size()) return {};
  const Bubble& b = m_bubbles[index.row()];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return b.text;
    case Qt::AccessibleDescriptionRole:
      return b.role == MessageRole::user ? QStringLiteral("You") : QStringLiteral("Answer");
    default:
      return {};
  }
}

}  // namespace vantrell
