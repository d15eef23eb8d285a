/*
 * Makes one pass over the window's open stores at each timer tick or direct request, and reports
 * the files whose locks were gone. check() lets one pass run at a time and remembers a request
 * that arrives meanwhile. checkStores() is the coroutine doing the pass; the watch or the
 * container may end during its waits, so it reaches both through guarded pointers.
 */
#include "store_lock_watch.h"

#include "core/app_error.h"
#include "core/detach.h"
#include "core/service_container.h"
#include "knowledge/knowledge_providers.h"
#include "knowledge/vector_store.h"
#include "storage/app_database.h"
#include "storage/storage_providers.h"

#include <QtDebug>

#include <utility>

namespace vantrell {

// The container is also the parent, so the watch and its timer end with it. The first timed check
// comes one interval after construction.
StoreLockWatch::StoreLockWatch(ServiceContainer& container, std::chrono::milliseconds interval)
    : QObject(&container), m_container(&container) {
  setObjectName(QStringLiteral("StoreLockWatch"));
  m_timer.setInterval(interval);
  connect(&m_timer, &QTimer::timeout, this, &StoreLockWatch::check);
  m_timer.start();
}

void StoreLockWatch::check() {
  if (!m_container) return;
  if (m_checking) {
    // The check under way may have looked before the cause of this call.
    m_again = true;
    return;
  }
  m_checking = true;
  detach(checkStores(this), this);
}

QCoro::Task<void> StoreLockWatch::checkStores(QPointer<StoreLockWatch> self) {
  // Each store is read anew after every wait: the window may have ended.
  const auto openDatabase = [&self]() -> std::shared_ptr<AppDatabase> {
    if (!self || !self->m_container) return nullptr;
    auto db = self->m_container->peek(dbProvider);
    return db && !db->isShutDown() ? db : nullptr;
  };
  const auto openKnowledge = [&self]() -> std::shared_ptr<VectorStore> {
    if (!self || !self->m_container) return nullptr;
    auto entry = self->m_container->peek(vectorStoreProvider);
    auto store = entry ? entry->valueOrNull() : nullptr;
    return store && !store->isShutDown() ? store : nullptr;
  };
  try {
    if (auto db = openDatabase()) {
      auto keeping = db->keepLocks();
      const QStringList lost = co_await std::move(keeping);
      if (self && !lost.isEmpty()) self->report(lost);
    }
    if (auto store = openKnowledge()) {
      auto keeping = store->keepLocks();
      const QStringList lost = co_await std::move(keeping);
      if (self && !lost.isEmpty()) self->report(lost);
    }
  } catch (const std::exception& e) {
    // A store shut down meanwhile: the window is ending.
    qWarning().noquote() << "The stores' locks could not be checked:" << errorText(e);
  }
  // The watch may have been destroyed during a wait. A caught exception also leads here, so a
  // failed pass still clears the flag and later checks can run.
  if (!self) co_return;
  self->m_checking = false;
  emit self->checked();
  // However many requests came during the pass, one more pass serves them; the mark is cleared
  // first so that the new pass can collect its own.
  if (std::exchange(self->m_again, false)) self->check();
}

void StoreLockWatch::report(const QStringList& files) {
  qCritical().noquote() << "Vantrell had lost its kernel locks on" << files.join(QStringLiteral(", "))
                        << "- some code of the program opened and closed a store file outside SQLite, and another "
                           "process (vantrell-cli) could have taken the store for unused and deleted its -wal and "
                           "-shm. The store was reopened, which takes the locks again.";
  emit locksLost(files);
}

}  // namespace vantrell
