#pragma once

#include "app_error.h"
#include "async_value.h"
#include "notifier.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace vantrell {

// The part of a live list that decides when to fetch again; the row type and
// the fetch live in LiveList<Row>.
//
// Refresh rule: after a write to the source that touches one of the list's
// tables, the list fetches again and delivers a complete new result. Writes
// arriving while a fetch is under way mark it dirty: one more fetch follows
// (at most one in flight, at most one pending). Fetches start at least
// intervalMs apart, so a burst of writes costs a bounded number of refreshes
// and the last result always reflects the last write. Everything here happens
// on the owner's thread, which never waits: the fetch itself is asynchronous.
class LiveListBase : public NotifierBase {
  Q_OBJECT
 public:
  ~LiveListBase() override;

  // Number of results delivered so far (the first one included).
  int deliveries() const { return m_deliveries; }

  // Connected to the source's tablesChanged(int) signal.
  void onTablesChanged(int tables);

 protected:
  LiveListBase(int tables, int intervalMs);

  // Fetches once; the derived class calls it at the end of its constructor
  // for the first result.
  void runNow();
  // Fetches and stores the result; calls delivered() unless the object is
  // gone by then.
  virtual QCoro::Task<void> fetch() = 0;
  void delivered();

 private:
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
// complete result (or the error of the newest fetch). changed() fires on every
// delivery.
template <typename Row>
class LiveList : public LiveListBase {
 public:
  using Fetch = std::function<QCoro::Task<QList<Row>>()>;

  // Source: any object with a tablesChanged(int) signal naming the tables a
  // write touched; null when there is nothing to watch (the fetch runs once).
  template <typename Source>
  LiveList(Source* source, int tables, int intervalMs, Fetch fetch)
      : LiveListBase(tables, intervalMs), m_fetch(std::move(fetch)) {
    if (source) connect(source, &Source::tablesChanged, this, &LiveListBase::onTablesChanged);
    runNow();
  }

  const AsyncValue<QList<Row>>& state() const { return m_state; }
  // The rows of the newest result; empty while loading or after an error.
  QList<Row> rows() const { return m_state.hasValue() ? *m_state.value() : QList<Row>(); }

 protected:
  QCoro::Task<void> fetch() override {
    QPointer<LiveListBase> self(this);
    // The copy keeps the fetch's captures alive in this frame: the list may
    // be released while the fetch is still waiting.
    const Fetch fetchOnce = m_fetch;
    AsyncValue<QList<Row>> next = AsyncValue<QList<Row>>::loading();
    try {
      auto task = fetchOnce();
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
