#include "inotify_hub.h"

#include "watch_subscription.h"

#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace vantrell {

InotifyHub::InotifyHub(QObject* parent) : QObject(parent) {}

InotifyHub::~InotifyHub() {
  if (m_fd >= 0) ::close(m_fd);  // drops every kernel watch with it
}

// The instance is made on the first watch, so a service that never watches
// holds no descriptor.
bool InotifyHub::ensureOpen() {
  if (m_fd >= 0) return true;
  m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (m_fd < 0) return false;
  m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &InotifyHub::readEvents);
  return true;
}

WatchSubscription InotifyHub::watchDirectory(const QString& directory, std::uint32_t mask, Handler handler) {
  if (directory.isEmpty() || !QFileInfo(directory).isDir() || !ensureOpen()) return {};
  const QByteArray path = QFile::encodeName(directory);
  // IN_ONLYDIR: a file put in the directory's place since the check is refused.
  // IN_MASK_ADD: a directory that is already watched keeps the bits of its
  // other subscribers; each subscriber filters by its own mask.
  const int wd = inotify_add_watch(m_fd, path.constData(), mask | IN_ONLYDIR | IN_MASK_ADD);
  if (wd < 0) return {};
  const quint64 id = ++m_nextId;
  m_subscriptions.insert(id, Subscription{wd, directory, mask, std::move(handler)});
  KernelWatch& watch = m_byDescriptor[wd];
  watch.subscribers.append(id);
  return WatchSubscription(this, id);
}

void InotifyHub::cancel(quint64 id) {
  const auto it = m_subscriptions.find(id);
  if (it == m_subscriptions.end()) return;
  const int wd = it->descriptor;
  m_subscriptions.erase(it);
  const auto watch = m_byDescriptor.find(wd);
  if (watch == m_byDescriptor.end()) return;  // the kernel already dropped it
  watch->subscribers.removeOne(id);
  if (!watch->subscribers.isEmpty()) return;  // others still listen; their bits stay
  m_byDescriptor.erase(watch);
  inotify_rm_watch(m_fd, wd);
}

void InotifyHub::readEvents() {
  // Aligned as the kernel writes the records.
  alignas(struct inotify_event) char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
    if (n <= 0) return;  // EAGAIN: drained
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      at += ssize_t(sizeof(struct inotify_event) + event->len);
      const auto watch = m_byDescriptor.constFind(event->wd);
      if (watch == m_byDescriptor.constEnd()) continue;
      if (event->mask & IN_IGNORED) {
        // The directory is gone (or was unmounted): its watch ended in the
        // kernel. Subscribers stay silent until they are armed again.
        m_byDescriptor.remove(event->wd);
        continue;
      }
      if (event->len == 0) continue;  // events of the directory itself
      Event out;
      out.name = QFile::decodeName(event->name);
      out.mask = event->mask;
      // A copy: a handler may cancel subscriptions, its own included.
      const QList<quint64> subscribers = watch->subscribers;
      for (quint64 id : subscribers) {
        const auto sub = m_subscriptions.constFind(id);
        if (sub == m_subscriptions.constEnd() || !(sub->mask & event->mask)) continue;
        out.directory = sub->directory;
        const Handler handler = sub->handler;
        handler(out);
      }
    }
  }
}

WatchSubscription::WatchSubscription(WatchSubscription&& other) noexcept : m_hub(other.m_hub), m_id(other.m_id) {
  other.m_hub.clear();
  other.m_id = 0;
}

WatchSubscription& WatchSubscription::operator=(WatchSubscription&& other) noexcept {
  if (this != &other) {
    cancel();
    m_hub = other.m_hub;
    m_id = other.m_id;
    other.m_hub.clear();
    other.m_id = 0;
  }
  return *this;
}

WatchSubscription::~WatchSubscription() { cancel(); }

void WatchSubscription::cancel() {
  if (m_hub && m_id != 0) m_hub->cancel(m_id);
  m_hub.clear();
  m_id = 0;
}

}  // namespace vantrell
