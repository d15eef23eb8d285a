#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace vantrell {

class GenerationStop;
class ServiceContainer;
class WindowChannel;

// The main window's end of the quick-chat channel: answers each prompt with
// the main window's engine (ChatML, default sampling, no history) and streams
// the reply back in batches of four pieces, or at once when a piece holds a
// line feed, then "chat_done"; any failure answers "chat_error". "stop_reply"
// ends the replies under way where they stand, each then ends with
// "chat_done". A prompt too long for the context window is answered with the
// sentence saying so, as its reply: the overlay shows no errors, and this one
// the user has to read.
class QuickChatResponder : public QObject {
  Q_OBJECT
 public:
  static inline const QString kEngineNotLoaded =
      QStringLiteral("The AI engine is not loaded in the main window.");

  // Registers the handler on `channel`; the container must outlive this object.
  QuickChatResponder(ServiceContainer& container, WindowChannel* channel, QObject* parent = nullptr);
  ~QuickChatResponder() override;

  // One exchange, awaitable (the handler starts it without waiting).
  QCoro::Task<void> answer(QString prompt);
  // Ends every reply under way where it stands.
  void stopReplies();

 private:
  ServiceContainer& m_container;
  QPointer<WindowChannel> m_channel;
  // The stops of the replies under way.
  QList<std::shared_ptr<GenerationStop>> m_running;
};

}  // namespace vantrell
