#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QSlider;
class QToolButton;

namespace vantrell {

class BusySpinner;
class StatePane;
class CardListModel;
class PlaygroundNotifier;
class ServiceContainer;

// The agent playground: a persona (system prompt and two sampling values)
// on the left, a throw-away conversation with the model on the right.
class AgentPlaygroundScreen : public QWidget {
  Q_OBJECT
 public:
  // An inline static has one definition across the program even when several sources include this
  // header.
  static inline const QString kEmptyText = QStringLiteral("Start a conversation to test the agent.");
  static inline const QString kHint = QStringLiteral("Test the Agent ...");

  explicit AgentPlaygroundScreen(ServiceContainer& services, QWidget* parent = nullptr);

  // "~ <n> Tokens"
  static QString tokenBadge(qint64 count) { return QStringLiteral("~ ") + QString::number(count) + QStringLiteral(" Tokens"); }

 private:
  QWidget* buildConfiguration();
  QWidget* buildConversation();
  void refresh();
  void send();

  std::shared_ptr<PlaygroundNotifier> m_playground;
  QLabel* m_badge = nullptr;
  QPlainTextEdit* m_systemPrompt = nullptr;
  QSlider* m_temperature = nullptr;
  QLabel* m_temperatureValue = nullptr;
  QSlider* m_topP = nullptr;
  QLabel* m_topPValue = nullptr;
  StatePane* m_stack = nullptr;
  QListView* m_messages = nullptr;
  CardListModel* m_messageModel = nullptr;
  BusySpinner* m_spinner = nullptr;
  QLineEdit* m_input = nullptr;
  QToolButton* m_send = nullptr;
};

}  // namespace vantrell
