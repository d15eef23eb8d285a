#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace vantrell {

class WatchSubscription;

// One inotify instance serving any number of directory watches, read on the
// event loop through a socket notifier: no thread, no timer, nothing to do
// while the directories are quiet. Watches of the same directory share one
// kernel watch (the per-user limit on inotify instances is small; on watches
// it is large).
class InotifyHub : public QObject {
  Q_OBJECT
 public:
  // One entry of a watched directory changed. `name` is the entry's name in
  // the directory; `mask` holds the inotify event bits (IN_CREATE, IN_ISDIR...).
  struct Event {
    QString directory;  // as the subscriber passed it
    QString name;
    std::uint32_t mask = 0;
  };
  using Handler = std::function<void(const Event&)>;

  explicit InotifyHub(QObject* parent = nullptr);
  ~InotifyHub() override;

  // Watches the directory itself (not its subdirectories) for the events in
  // `mask` and calls handler for each, on this object's thread. Gives an
  // inactive subscription when no directory exists there or it cannot be
  // watched. The subscription ends the watch when cancelled or destroyed.
  WatchSubscription watchDirectory(const QString& directory, std::uint32_t mask, Handler handler);

  // Directory watches held in the kernel (shared ones count once).
  int kernelWatchCount() const { return int(m_byDescriptor.size()); }

 private:
  friend class WatchSubscription;

  struct Subscription {
    int descriptor = -1;
    QString directory;
    std::uint32_t mask = 0;
    Handler handler;
  };
  struct KernelWatch {
    QList<quint64> subscribers;
  };

  void cancel(quint64 id);
  void readEvents();
  bool ensureOpen();

  int m_fd = -1;
  QSocketNotifier* m_notifier = nullptr;
  quint64 m_nextId = 0;
  QHash<quint64, Subscription> m_subscriptions;
  QHash<int, KernelWatch> m_byDescriptor;
};

}  // namespace vantrell
