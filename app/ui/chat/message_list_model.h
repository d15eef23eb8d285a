#pragma once

#include "ui/common/bubble_document.h"

#include "chat/chat_controller.h"
#include "storage/table_rows.h"

#include <QAbstractListModel>
#include <QList>
#include <QStringList>

#include <memory>
#include <optional>

namespace vantrell {

// The conversation of the current session, one row per bubble, oldest first,
// plus the answer being written while an exchange runs. Keeps each bubble's
// laid-out text so that a new message or a new piece lays out only its own
// bubble.
class MessageListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { RoleRole = Qt::UserRole + 1, ShownTextRole, SourcesRole, SourcesOpenRole, StreamingRole };

  struct Bubble {
    qint64 id = -1;  // -1 for the answer being written
    QString role;
    QString shown;  // the text the bubble shows (and Copy copies)
    QStringList sources;
    QList<ChatController::Source> sourceEntries;  // the same, with where each came from
    bool sourcesOpen = false;
    std::shared_ptr<BubbleDocument> text;
    QList<std::shared_ptr<BubbleDocument>> sourceTexts;
    // The documents (and pages) the sources come from, for assistive
    // technology: the boxes that name them are only painted.
    QString sourcesDescription;
  };

  using QAbstractListModel::QAbstractListModel;

  // The stored messages of a session. Messages added after the ones shown
  // are appended; anything else rebuilds the list.
  void setMessages(qint64 sessionId, const QList<ChatMessage>& messages);
  void clear();
  // The answer being written, for the session that asked (`owner`; none
  // while that session is being made: it goes with whichever is shown). It
  // is shown (growing, as plain text) only while that session is shown, and
  // when generation ends it stays until the exchange's stored message
  // arrives, so that the answer does not blink away between the two; an
  // exchange that stored nothing (`storedMessage` false: a failed
  // attachment), or one whose session is not shown, takes it away at once.
  void setStreaming(bool on, const QString& text, std::optional<qint64> owner = std::nullopt,
                    bool storedMessage = true);

  bool hasStreamingRow() const { return m_streaming; }
  // An answer is being written for that session (shown or not).
  bool isWritingFor(qint64 session) const { return m_growing && !m_finished && (!m_owner || *m_owner == session); }
  const Bubble& bubble(int row) const { return m_bubbles[row]; }
  void toggleSources(int row);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 signals:
  // A row's height may have changed without its content being replaced.
  void rowResized(int row);

 private:
  static Bubble bubbleOf(const ChatMessage& message);
  int storedCount() const { return int(m_bubbles.size()) - (m_streaming ? 1 : 0); }

  std::optional<qint64> m_session;
  QList<Bubble> m_bubbles;
  // Whether the growing bubble may stand in the list shown now.
  bool belongsHere() const { return !m_owner || !m_session || *m_owner == *m_session; }
  void showGrowing();
  void hideGrowing();
  void dropGrowing();

  // The answer being written, kept while its session is not shown.
  std::optional<Bubble> m_growing;
  std::optional<qint64> m_owner;
  // The growing bubble is the list's last row.
  bool m_streaming = false;
  // The exchange has ended; the growing bubble waits for its stored message.
  bool m_finished = false;
  // A message that is not the user's was stored since the growing bubble began.
  bool m_answerStored = false;
};

}  // namespace vantrell
