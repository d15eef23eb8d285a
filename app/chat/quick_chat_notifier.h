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

  bool isGenerating() const { return m_generating; }

  // Starts one exchange; a blank text, or a send while a reply is running,
  // does nothing. The text is kept and sent exactly as typed.
  void sendMessage(const QString& text);
  // Empties the conversation; a running reply keeps the flag set until it ends.
  void clear();

 private:
  void onCall(const QString& method, const QVariant& argument);

  QPointer<WindowChannel> m_channel;
  Clock m_clock;
  bool m_generating = false;
};

}  // namespace vantrell
