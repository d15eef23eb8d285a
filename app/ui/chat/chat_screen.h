#pragma once

#include "chat/chat_input_rules.h"

#include <QSet>
#include <QWidget>

#include <memory>
#include <optional>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QTimer;
class QToolButton;

namespace vantrell {

class EndScroller;
class CollectionChooser;
class ChatController;
class ChatDictation;
class MessageDelegate;
class MessageListModel;
class RoundIconButton;
class ServiceContainer;
class SessionDelegate;
class SessionListModel;
class StatePane;
template <typename T>
class ValueNotifier;

// The "Conversations" page: saved sessions on the left, the current one's
// messages on the right with the bookshelf used as context and the input row.
// Draws the chat controller's state and the live lists; every action goes to
// the controller.
class ChatScreen : public QWidget {
  Q_OBJECT
 public:
  static inline const QString kEmptyText = QStringLiteral("Start a new conversation or select one from the left.");
  static inline const QString kCopiedNotice = QStringLiteral("Copied to the Clipboard!");

  explicit ChatScreen(ServiceContainer& services, QWidget* parent = nullptr);
  ~ChatScreen() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildSessionPanel();
  QWidget* buildConversation();
  QWidget* buildInputRow();

  void refreshSessions();
  void refreshMessages();
  void refreshCollections();
  void refreshEngine();
  void onCurrentSession();
  void onGeneration();
  void applyRules();
  void placeChevron();

  void drawDictation();
  void send(bool trimmed);
  void attach();
  void deleteSession(qint64 id);
  std::optional<qint64> currentSession() const;

  ServiceContainer& m_services;
  std::shared_ptr<ChatController> m_controller;
  std::shared_ptr<ValueNotifier<std::optional<qint64>>> m_current;
  std::shared_ptr<ValueNotifier<std::optional<qint64>>> m_activeCollection;
  std::optional<qint64> m_watchedSession;
  // Sessions whose message list this screen already listens to.
  QSet<qint64> m_listenedSessions;

  ChatEngineStatus m_engine = ChatEngineStatus::loading;
  QString m_engineError;
  ChatInputRules m_rules;

  SessionListModel* m_sessionModel;
  SessionDelegate* m_sessionDelegate;
  MessageListModel* m_messageModel;
  MessageDelegate* m_messageDelegate;

  QPushButton* m_newChat = nullptr;
  StatePane* m_sessionStack = nullptr;
  QLabel* m_sessionError = nullptr;
  QListView* m_sessionList = nullptr;

  QComboBox* m_collections = nullptr;
  CollectionChooser* m_collectionChooser = nullptr;
  StatePane* m_conversationStack = nullptr;
  QLabel* m_empty = nullptr;
  QLabel* m_messagesError = nullptr;
  QListView* m_messageList = nullptr;
  EndScroller* m_scroll = nullptr;
  // Pieces of an answer arrive faster than anyone reads; the growing bubble
  // takes them in at most this often.
  static constexpr int kStreamRefreshMs = 50;
  QTimer* m_streamRefresh = nullptr;
  bool m_shownGenerating = false;
  void showGrowingAnswer();

  QFrame* m_engineNotice = nullptr;
  QLabel* m_engineNoticeText = nullptr;
  // Which engine serves and, for a server, whether it answers.
  QLabel* m_engineLine = nullptr;
  QPushButton* m_openSettings = nullptr;
  QToolButton* m_attach = nullptr;
  QLineEdit* m_input = nullptr;
  ChatDictation* m_dictation = nullptr;
  RoundIconButton* m_dictate = nullptr;
  QToolButton* m_send = nullptr;
};

}  // namespace vantrell
