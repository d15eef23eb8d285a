#pragma once

#include "await_task.h"
#include "wait_until.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QString>
#include <QStringList>

#include <qcoro/qcoroasyncgenerator.h>

namespace vantrell::test {

// Every piece of a stream, in order; a stream error is rethrown.
inline QCoro::Task<QStringList> collect(QCoro::AsyncGenerator<QString> stream) {
  QStringList pieces;
  for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) pieces << *it;
  co_return pieces;
}

inline QStringList collectNow(QCoro::AsyncGenerator<QString> stream) { return awaitTask(collect(std::move(stream))); }

// Threads of this process right now.
inline int threadCount() { return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

// Their names, as the system has them.
inline QStringList threadNameList() {
  QStringList names;
  const QString root = QStringLiteral("/proc/self/task");
  for (const QString& id : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(root + "/" + id + "/comm");
    if (comm.open(QIODevice::ReadOnly)) names << QString::fromUtf8(comm.readAll()).trimmed();
  }
  return names;
}

// The system ids of the threads called `name`, sorted.
inline QStringList threadIdsNamed(const QString& name) {
  QStringList ids;
  const QString root = QStringLiteral("/proc/self/task");
  for (const QString& id : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(root + "/" + id + "/comm");
    if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll()).trimmed() == name) ids << id;
  }
  ids.sort();
  return ids;
}

// Their names, for a failure message.
inline QString threadNames() { return threadNameList().join(QStringLiteral(", ")); }

// The thread count once it has come down to `limit` (or as it is when the
// hang guard runs out). QThread::wait() returns when the thread's work is
// done, a moment before the system thread itself is gone; this is not a
// timing check.
inline int threadCountSettledTo(int limit) {
  static_cast<void>(waitUntil([&] { return threadCount() <= limit; }));
  return threadCount();
}

// The thread count once no thread of this name is left (a model's worker,
// say, whose object is gone but whose system thread may linger a moment).
inline int threadCountWithout(const QString& name) {
  static_cast<void>(waitUntil([&] { return !threadNameList().contains(name); }));
  return threadCount();
}

}  // namespace vantrell::test
