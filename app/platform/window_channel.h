#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>

namespace vantrell {

class WindowChannelHub;

// One window's end of a named two-way channel between the windows of this
// process. A call made on one end reaches the handler of every other end of
// the same name, always later from the event loop (never inside the caller's
// stack), exactly as if the other window were in another process. Calls are
// delivered in the order they were made; a call to an end that is gone, or
// that has no handler, is dropped.
class WindowChannel : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<void(const QString& method, const QVariant& argument)>;

  const QString& name() const { return m_name; }

  // One handler per end; a second call replaces the first.
  void setMethodCallHandler(Handler handler) { m_handler = std::move(handler); }

  void invokeMethod(const QString& method, const QVariant& argument = {});

 private:
  friend class WindowChannelHub;
  WindowChannel(WindowChannelHub* hub, QString name, QObject* owner);
  void deliver(const QString& method, const QVariant& argument);

  QPointer<WindowChannelHub> m_hub;
  QString m_name;
  Handler m_handler;
};

}  // namespace vantrell
