#include "message_list_model.h"

#include "chat/chat_controller.h"
#include "chat/message_role.h"

#include "ui/theme/theme.h"

#include <QTextCursor>

namespace vantrell {

MessageListModel::Bubble MessageListModel::bubbleOf(const ChatMessage& message) {
  Bubble b;
  b.id = message.id;
  b.role = message.role;
  const bool user = message.role == kUserRole;
  b.shown = user ? message.textContent : ChatController::answerText(message.textContent);
  if (!user) b.sourceEntries = ChatController::sourceEntriesOf(message.textContent);
  QStringList cited;
  for (const ChatController::Source& s : std::as_const(b.sourceEntries)) {
    b.sources.append(s.text);
    // A source's text opens with its citation in brackets on a line of its own.
    const QString head = s.text.section(QLatin1Char('\n'), 0, 0);
    if (head.size() > 2 && head.startsWith(QLatin1Char('[')) && head.endsWith(QLatin1Char(']')))
      cited.append(head.mid(1, head.size() - 2));
  }
  if (!cited.isEmpty()) b.sourcesDescription = QStringLiteral("Sources: ") + cited.join(QStringLiteral("; "));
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
    m_bubbles.clear();
    m_streaming = false;
    // An ended exchange waits for its message only in the list it was shown in.
    if (m_growing && m_finished) {
      m_growing.reset();
      m_finished = false;
    }
    for (const ChatMessage& m : messages) m_bubbles.append(bubbleOf(m));
    if (m_growing && belongsHere()) {
      m_bubbles.append(*m_growing);
      m_streaming = true;
    }
    endResetModel();
    return;
  }
  if (messages.size() == stored) return;
  beginInsertRows({}, stored, int(messages.size()) - 1);
  for (int i = stored; i < messages.size(); ++i) {
    m_bubbles.insert(i, bubbleOf(messages[i]));
    if (m_streaming && messages[i].role != kUserRole) m_answerStored = true;
  }
  endInsertRows();
  if (m_finished && m_answerStored) dropGrowing();
}

void MessageListModel::clear() {
  beginResetModel();
  m_session.reset();
  m_bubbles.clear();
  m_streaming = false;
  if (m_growing && m_finished) {
    m_growing.reset();
    m_finished = false;
  }
  // The answer still being written stays with its session, shown again when
  // that session is.
  if (m_growing) {
    m_bubbles.append(*m_growing);
    m_streaming = true;
  }
  endResetModel();
}

void MessageListModel::showGrowing() {
  if (m_streaming || !m_growing || !belongsHere()) return;
  const int row = int(m_bubbles.size());
  beginInsertRows({}, row, row);
  m_bubbles.append(*m_growing);
  m_streaming = true;
  endInsertRows();
}

void MessageListModel::hideGrowing() {
  if (!m_streaming) return;
  const int row = int(m_bubbles.size()) - 1;
  beginRemoveRows({}, row, row);
  m_bubbles.removeLast();
  m_streaming = false;
  endRemoveRows();
}

void MessageListModel::dropGrowing() {
  hideGrowing();
  m_growing.reset();
  m_owner.reset();
  m_finished = false;
  m_answerStored = false;
}

void MessageListModel::setStreaming(bool on, const QString& text, std::optional<qint64> owner, bool storedMessage) {
  if (!on) {
    if (!m_growing || m_finished) return;
    // Nothing will take its place here: it goes now.
    if (!storedMessage || !m_streaming) {
      dropGrowing();
      return;
    }
    m_finished = true;
    if (m_answerStored) dropGrowing();
    return;
  }
  if (!m_growing) {
    Bubble b;
    b.role = kAiRole;
    b.shown = text;
    b.text = BubbleDocument::plain(text);
    m_growing = std::move(b);
    m_owner = owner;
    m_finished = false;
    m_answerStored = false;
    showGrowing();
    return;
  }
  if (m_finished) {
    // A new exchange began before the last one's message arrived.
    m_finished = false;
    m_answerStored = false;
  }
  if (owner && owner != m_owner) {
    m_owner = owner;
    if (!belongsHere()) hideGrowing();
  }
  Bubble& b = *m_growing;
  if (text == b.shown) {
    showGrowing();
    return;
  }
  const QSizeF before = b.text->size();
  if (text.startsWith(b.shown)) {
    // Only the new piece goes in: the layout of what is there stays.
    b.text->append(text.mid(b.shown.size()));
  } else {
    b.text = BubbleDocument::plain(text);
  }
  b.shown = text;
  if (!m_streaming) {
    showGrowing();
    return;
  }
  const int row = int(m_bubbles.size()) - 1;
  m_bubbles[row] = b;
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
    case Qt::AccessibleDescriptionRole:
      return b.sourcesDescription;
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
