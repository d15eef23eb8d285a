#include "message_list_model.h"

#include "chat/chat_controller.h"

#include "ui/theme/theme.h"

#include <QTextCursor>

namespace vantrell {

MessageListModel::Bubble MessageListModel::bubbleOf(const ChatMessage& message) {
  Bubble b;
  b.id = message.id;
  b.role = message.role;
  const bool user = message.role == QLatin1String("user");
  b.shown = user ? message.textContent : ChatController::answerText(message.textContent);
  if (!user) b.sources = ChatController::sourcesOf(message.textContent);
  b.text = BubbleDocument::markdown(b.shown, user);
  for (const QString& source : b.sources) {
    std::shared_ptr<BubbleDocument> doc = BubbleDocument::plain(source);
    doc->setDefaultFont(Theme::textFont(12));
    b.sourceTexts.append(doc);
  }
  return b;
}

void MessageListModel::setMessages(qint64 sessionId, const QList<ChatMessage>& messages) {
  const int stored = storedCount();
  bool extends = m_session == sessionId && messages.size() >= stored;
  for (int i = 0; extends && i < stored; ++i) extends = m_bubbles[i].id == messages[i].id;
  if (!extends) {
    beginResetModel();
    m_session = sessionId;
    std::optional<Bubble> growing;
    if (m_streaming && !m_finished) growing = m_bubbles.last();
    m_streaming = growing.has_value();
    m_bubbles.clear();
    for (const ChatMessage& m : messages) m_bubbles.append(bubbleOf(m));
    if (growing) m_bubbles.append(*growing);
    endResetModel();
    return;
  }
  if (messages.size() == stored) return;
  beginInsertRows({}, stored, int(messages.size()) - 1);
  for (int i = stored; i < messages.size(); ++i) {
    m_bubbles.insert(i, bubbleOf(messages[i]));
    if (messages[i].role != QLatin1String("user")) m_answerStored = true;
  }
  endInsertRows();
  if (m_finished && m_answerStored) removeGrowing();
}

void MessageListModel::clear() {
  beginResetModel();
  m_session.reset();
  m_bubbles.clear();
  m_streaming = false;
  m_finished = false;
  endResetModel();
}

void MessageListModel::removeGrowing() {
  const int row = int(m_bubbles.size()) - 1;
  beginRemoveRows({}, row, row);
  m_bubbles.removeLast();
  m_streaming = false;
  m_finished = false;
  endRemoveRows();
}

void MessageListModel::setStreaming(bool on, const QString& text) {
  if (!on) {
    if (!m_streaming || m_finished) return;
    // The growing bubble stays until the stored message takes its place, so
    // that the answer does not blink away between the two.
    m_finished = true;
    if (m_answerStored) removeGrowing();
    return;
  }
  if (!m_streaming) {
    Bubble b;
    b.role = QStringLiteral("ai");
    b.shown = text;
    b.text = BubbleDocument::plain(text);
    const int row = int(m_bubbles.size());
    beginInsertRows({}, row, row);
    m_bubbles.append(std::move(b));
    m_streaming = true;
    m_finished = false;
    m_answerStored = false;
    endInsertRows();
    return;
  }
  if (m_finished) {
    // A new exchange began before the last one's message arrived.
    m_finished = false;
    m_answerStored = false;
  }
  const int row = int(m_bubbles.size()) - 1;
  Bubble& b = m_bubbles[row];
  if (text == b.shown) return;
  const QSizeF before = b.text->size();
  if (text.startsWith(b.shown)) {
    // Only the new piece goes in: the layout of what is there stays.
    b.text->append(text.mid(b.shown.size()));
  } else {
    b.text = BubbleDocument::plain(text);
  }
  b.shown = text;
  emit dataChanged(index(row), index(row), {ShownTextRole});
  // Most pieces fill the line they are on: the row keeps its size and only
  // it is drawn again. A new line asks the list to place the rows anew.
  if (b.text->size() != before) emit rowResized(row);
}

void MessageListModel::toggleSources(int row) {
  if (row < 0 || row >= m_bubbles.size() || m_bubbles[row].sources.isEmpty()) return;
  m_bubbles[row].sourcesOpen = !m_bubbles[row].sourcesOpen;
  emit dataChanged(index(row), index(row), {SourcesOpenRole});
  emit rowResized(row);
}

int MessageListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(m_bubbles.size());
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_bubbles.size()) return {};
  const Bubble& b = m_bubbles[index.row()];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case ShownTextRole:
      return b.shown;
    case RoleRole:
      return b.role;
    case SourcesRole:
      return b.sources;
    case SourcesOpenRole:
      return b.sourcesOpen;
    case StreamingRole:
      return b.id < 0;
    default:
      return {};
  }
}

Qt::ItemFlags MessageListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // A stored bubble opens its selectable text view; the growing one would be
  // stale in it after the next piece.
  if (m_bubbles[index.row()].id >= 0) f |= Qt::ItemIsEditable;
  return f;
}

}  // namespace vantrell
