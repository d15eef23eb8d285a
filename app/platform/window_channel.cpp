/*
 * Forwards outgoing calls to the hub and hands incoming ones to the handler.
 */
#include "window_channel.h"

#include "window_channel_hub.h"

namespace vantrell {

WindowChannel::WindowChannel(WindowChannelHub* hub, QString name, QObject* owner)
    : QObject(owner), m_hub(hub), m_name(std::move(name)) {}

void WindowChannel::invokeMethod(const QString& method, const QVariant& argument) {
  // The QPointer turns null once the hub is destroyed, so later calls are dropped.
  if (m_hub) m_hub->post(this, method, argument);
}

void WindowChannel::deliver(const QString& method, const QVariant& argument) {
  if (m_handler) m_handler(method, argument);
}

}  // namespace vantrell
