#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

namespace vantrell {

class WindowChannel;

// The process-wide switchboard of the window channels: every window opens its
// own end by name, and the hub passes each call to the other ends of that name.
// Both windows run on the GUI thread; the hub still queues every call, so no
// window ever runs inside another window's call stack.
class WindowChannelHub : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // A new end of the named channel, owned by `owner` (it closes with it).
  WindowChannel* open(const QString& name, QObject* owner);

 private:
  friend class WindowChannel;
  void post(const WindowChannel* from, const QString& method, const QVariant& argument);

  QList<QPointer<WindowChannel>> m_ends;
};

}  // namespace vantrell
