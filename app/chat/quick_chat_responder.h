#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

namespace vantrell {

class ServiceContainer;
class WindowChannel;

// The main window's end of the quick-chat channel: answers each prompt with
// the main window's engine (ChatML, default sampling, no history) and streams
// the reply back in batches of four pieces, or at once when a piece holds a
// line feed, then "chat_done"; any failure answers "chat_error". A prompt too long for the context window is answered with the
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

 private:
  ServiceContainer& m_container;
  QPointer<WindowChannel> m_channel;
};

}  // namespace vantrell
