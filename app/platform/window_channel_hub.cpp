#include "window_channel_hub.h"

#include "window_channel.h"

namespace vantrell {

WindowChannel* WindowChannelHub::open(const QString& name, QObject* owner) {
  m_ends.removeAll(nullptr);
  auto* end = new WindowChannel(this, name, owner);
  m_ends.append(end);
  return end;
}

void WindowChannelHub::post(const WindowChannel* from, const QString& method, const QVariant& argument) {
  for (const QPointer<WindowChannel>& end : std::as_const(m_ends)) {
    if (!end || end == from || end->name() != from->name()) continue;
    // Queued with the receiving end as context: Qt drops the call if that end
    // is destroyed before the event loop gets to it.
    WindowChannel* target = end.data();
    QMetaObject::invokeMethod(
        target, [target, method, argument] { target->deliver(method, argument); }, Qt::QueuedConnection);
  }
}

}  // namespace vantrell
