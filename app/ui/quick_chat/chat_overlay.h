#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QListView;
class QToolButton;

namespace vantrell {

class EndScroller;
class QuickChatDelegate;
class QuickChatListModel;
class QuickChatNotifier;
class ServiceContainer;
class StatePane;

// The quick-chat window's screen: one running conversation, answered by the
// main window, with a clear button and the input. Draws the quick-chat
// notifier and forwards what the user does to it.
class ChatOverlay : public QWidget {
  Q_OBJECT
 public:
  static inline const QString kEmptyText = QStringLiteral("Ask me anything ...");
  static inline const QString kHint = QStringLiteral("Message me ...");
  static constexpr int kScrollMs = 100;

  explicit ChatOverlay(ServiceContainer& services, QWidget* parent = nullptr);
  ~ChatOverlay() override;

 private:
  void refresh();
  void drawSendButton();
  void submit();

  std::shared_ptr<QuickChatNotifier> m_notifier;
  QuickChatListModel* m_model = nullptr;
  QuickChatDelegate* m_delegate = nullptr;
  StatePane* m_stack = nullptr;
  QLabel* m_empty = nullptr;
  QListView* m_list = nullptr;
  EndScroller* m_scroll = nullptr;
  QToolButton* m_clear = nullptr;
  QLineEdit* m_input = nullptr;
  QToolButton* m_send = nullptr;
};

}  // namespace vantrell
