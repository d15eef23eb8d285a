#include "orderly_exit.h"

#include "core/service_container.h"
#include "settings/settings_providers.h"

#include "ai/ai_providers.h"
#include "ai/gguf_embedder.h"
#include "ai/local_ai_engine.h"
#include "core/detach.h"
#include "knowledge/knowledge_providers.h"
#include "knowledge/vector_store.h"
#include "platform/desktop/exit_watchdog.h"
#include "platform/preferences_store.h"
#include "storage/app_database.h"
#include "storage/storage_providers.h"

#include <QCoreApplication>
#include <QTimer>
#include <QtDebug>

#include <qcoro/qcorotimer.h>

namespace vantrell {
namespace {

// The loaded value of an entry, a load still running waited for (its worker
// thread must not outlive the event loop); null when the load failed.
template <typename T>
QCoro::Task<std::shared_ptr<T>> settled(std::shared_ptr<AsyncEntry<T>> entry) {
  try {
    auto loading = entry->future();
    co_return co_await std::move(loading);
  } catch (const std::exception&) {
    co_return std::shared_ptr<T>();
  }
}

QCoro::Task<void> pause(int ms) {
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(ms);
  co_await timer;
}

}  // namespace

QCoro::Task<void> OrderlyExit::run(ServiceContainer& container, std::function<void()> removeTray, ExitFn exit) {
  static ExitWatchdog watchdog;  // outlives the window that started the exit
  watchdog.arm(kWatchdogMs);

  if (removeTray) removeTray();

  // The models are freed (their worker threads ended) before the stores
  // close; their release actions later find nothing to do. A model still
  // loading is waited for first (the watchdog bounds the wait): freed while
  // its load ran on, it crashed the exit.
  if (auto entry = container.peek(aiEngineProvider)) {
    auto settling = settled(entry);
    if (auto engine = co_await std::move(settling)) co_await engine->dispose();
  }
  if (auto entry = container.peek(embedderProvider)) {
    auto settling = settled(entry);
    if (auto embedder = co_await std::move(settling)) co_await embedder->dispose();
  }

  // Pending fire-and-forget work (log inserts and the like) completes before
  // the stores it writes to are closed.
  co_await waitForDetachedTasks();

  if (auto prefs = container.peek(settingsPreferencesProvider)) {
    try {
      prefs->flush();
    } catch (const std::exception& e) {
      qWarning().noquote() << errorText(e);
    }
  }

  // Log rows still queued by fire-and-forget inserts are written, then the
  // database is closed, while the event loop still runs.
  if (auto db = container.peek(dbProvider)) {
    try {
      co_await db->close();
    } catch (const std::exception& e) {
      qWarning().noquote() << errorText(e);
    }
  }

  // The knowledge base writes its vector index, so the next start need not
  // rebuild it from the file.
  if (auto entry = container.peek(vectorStoreProvider)) {
    if (auto store = entry->valueOrNull()) {
      try {
        co_await store->close();
      } catch (const std::exception& e) {
        qWarning().noquote() << errorText(e);
      }
    }
  }

  // Releases every entry, newest first: models are disposed and the stores
  // closed by their release actions.
  container.dispose();

  co_await pause(kFinalPauseMs);
  if (exit) {
    watchdog.disarm();
    exit(0);
  } else {
    // Stays armed through the return from the event loop and the teardown
    // after it; its destructor at process end disarms it.
    QCoreApplication::exit(0);
  }
}

void OrderlyExit::start(ServiceContainer& container, std::function<void()> removeTray, ExitFn exit) {
  [](ServiceContainer& container, std::function<void()> removeTray, ExitFn exit) -> QCoro::Task<void> {
    try {
      co_await run(container, std::move(removeTray), exit);
    } catch (const std::exception& e) {
      qWarning().noquote() << "Clean-up before exit failed:" << errorText(e);
      if (exit)
        exit(1);
      else
        QCoreApplication::exit(1);
    }
  }(container, std::move(removeTray), std::move(exit));
}

}  // namespace vantrell
