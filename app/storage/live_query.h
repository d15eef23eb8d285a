#pragma once

#include "app_database.h"

#include "platform/app_error.h"
#include "startup/async_value.h"
#include "startup/notifier.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

namespace vantrell {

// The part of a live query that decides when to run it again; the row type
// lives in LiveQuery<Row>.
//
// Refresh rule: after a write through the store that touches one of the
// query's tables, the query runs again and delivers a complete new result.
// Writes arriving while a run is under way mark it dirty: one more run follows
// (at most one in flight, at most one pending). Runs start at least
// Options::liveQueryIntervalMs apart, so a burst of writes costs a bounded
// number of refreshes and the last result always reflects the last write.
// Everything here happens on the owner's thread, which never waits: the query
// itself runs on the store's worker.
class LiveQueryBase : public NotifierBase {
  Q_OBJECT
 public:
  ~LiveQueryBase() override;

  // Number of results delivered so far (the first one included).
  int deliveries() const { return m_deliveries; }

 protected:
  LiveQueryBase(AppDatabase* db, int tables);

  // Runs the query once; the derived class calls it at the end of its
  // constructor for the first result.
  void runNow();
  // Runs the statement and stores its result; calls delivered() unless the
  // object is gone by then.
  virtual QCoro::Task<void> fetch() = 0;
  void delivered();

  QPointer<AppDatabase> m_db;

 private:
  void onTablesChanged(int tables);
  void schedule();

  const int m_tables;
  const int m_intervalMs;
  bool m_running = false;
  bool m_dirty = false;
  int m_deliveries = 0;
  QTimer m_delay;
  QElapsedTimer m_sinceLastStart;
};

// A live list: its state is loading until the first result, then the newest
// complete result (or the error of the newest run). changed() fires on every
// delivery.
template <typename Row>
class LiveQuery : public LiveQueryBase {
 public:
  using Fetch = std::function<QList<Row>(StoreConnection&)>;

  LiveQuery(AppDatabase* db, int tables, Fetch fetch) : LiveQueryBase(db, tables), m_fetch(std::move(fetch)) {
    runNow();
  }

  const AsyncValue<QList<Row>>& state() const { return m_state; }
  // The rows of the newest result; empty while loading or after an error.
  QList<Row> rows() const { return m_state.hasValue() ? *m_state.value() : QList<Row>(); }

 protected:
  QCoro::Task<void> fetch() override {
    QPointer<LiveQueryBase> self(this);
    AsyncValue<QList<Row>> next = AsyncValue<QList<Row>>::loading();
    if (!m_db) co_return;  // the store is gone: nothing will change any more
    try {
      auto task = m_db->run<QList<Row>>(m_fetch);  // named: see AppDatabase::run
      auto rows = co_await std::move(task);
      next = AsyncValue<QList<Row>>::data(std::make_shared<QList<Row>>(std::move(rows)));
    } catch (const std::exception& e) {
      next = AsyncValue<QList<Row>>::error(errorText(e));
    }
    if (!self) co_return;
    m_state = std::move(next);
    delivered();
  }

 private:
  const Fetch m_fetch;
  AsyncValue<QList<Row>> m_state = AsyncValue<QList<Row>>::loading();
};

}  // namespace vantrell
