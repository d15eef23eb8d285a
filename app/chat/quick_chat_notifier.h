#pragma once

#include "quick_chat_message.h"

#include "core/notifier.h"

#include <QList>
#include <QPointer>

#include <functional>

namespace vantrell {

class WindowChannel;

// The quick-chat window's conversation. It has no engine of its own: each
// prompt goes to the main window over the window channel, and the reply comes
// back in pieces. Every change publishes a new list; the generating flag is
// set from a send until the main window reports the end or a failure.
class QuickChatNotifier : public StateNotifier<QList<QuickChatMessage>> {
 public:
  using Clock = std::function<QDateTime()>;

  // Registers this window's handler on `channel`.
  explicit QuickChatNotifier(WindowChannel* channel, Clock clock = {});
  ~QuickChatNotifier() override;

  // What the send button does now: send; stop the reply under way; or
  // nothing while a stop is on its way to the main window.
  enum class SendAction { send, stop, stopping };

  bool isGenerating() const { return m_generating; }
  SendAction sendAction() const {
    if (!m_generating) return SendAction::send;
    return m_stopping ? SendAction::stopping : SendAction::stop;
  }

  // Starts one exchange; a blank text, or a send while a reply is running,
  // does nothing. The text is kept and sent exactly as typed.
  void sendMessage(const QString& text);
  // Empties the conversation; a running reply keeps the flag set until it ends.
  void clear();
  // Asks the main window to end the reply where it stands; the reply keeps
  // what arrived and ends as a finished one does ("chat_done"). Does nothing
  // unless sendAction() is stop.
  void stop();

 private:
  void onCall(const QString& method, const QVariant& argument);

  QPointer<WindowChannel> m_channel;
  Clock m_clock;
  bool m_generating = false;
  bool m_stopping = false;
};

}  // namespace vantrell
