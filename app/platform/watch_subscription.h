#pragma once

#include <QPointer>
#include <QtGlobal>

namespace vantrell {

class InotifyHub;

// Owns one directory watch of an InotifyHub. Move-only; the watch ends when
// the subscription is cancelled or destroyed. A default-made (or moved-from)
// subscription watches nothing.
class WatchSubscription {
 public:
  WatchSubscription() = default;
  WatchSubscription(WatchSubscription&& other) noexcept;
  WatchSubscription& operator=(WatchSubscription&& other) noexcept;
  WatchSubscription(const WatchSubscription&) = delete;
  WatchSubscription& operator=(const WatchSubscription&) = delete;
  ~WatchSubscription();

  bool isActive() const { return m_hub && m_id != 0; }
  // Ends the watch at once: no event reaches the handler afterwards, not even
  // one already read in the same batch.
  void cancel();

 private:
  friend class InotifyHub;
  WatchSubscription(InotifyHub* hub, quint64 id) : m_hub(hub), m_id(id) {}

  QPointer<InotifyHub> m_hub;
  quint64 m_id = 0;
};

}  // namespace vantrell
