#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>

#include <qcoro/qcorotask.h>

namespace vantrell {

class ServiceContainer;

// Keeps the window's stores (the relational store and the knowledge base)
// holding their kernel locks. SQLite's locks belong to the process and the
// kernel drops them when the process closes any descriptor of the store's
// files, after which a vantrell-cli beside the app believes itself alone
// with the store and deletes the -wal and -shm the app still writes to. No
// code of ours should ever do that; this catches a slip that does: every
// interval, and whenever asked (after each file dialog), each store that is
// open checks its locks, and one that lost them says so loudly (on the
// console and through locksLost) and reopens its connection, which takes
// them again. Stores not opened yet are left alone.
class StoreLockWatch : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::seconds kDefaultInterval{30};

  explicit StoreLockWatch(ServiceContainer& container, std::chrono::milliseconds interval = kDefaultInterval);

  // Checks the open stores now, or right after the check under way.
  void check();

 signals:
  // A store had lost the locks on these files and was reopened.
  void locksLost(const QStringList& files);
  // A check has finished (for tests).
  void checked();

 private:
  static QCoro::Task<void> checkStores(QPointer<StoreLockWatch> self);
  void report(const QStringList& files);

  QPointer<ServiceContainer> m_container;
  QTimer m_timer;
  bool m_checking = false;
  bool m_again = false;
};

}  // namespace vantrell
