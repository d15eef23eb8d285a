#pragma once

#include "vector_store.h"

#include "platform/app_error.h"
#include "startup/async_value.h"
#include "startup/notifier.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace vantrell {

// A live list over the vector store: loading until the first result, then
// the newest complete result (or the error of the newest run). It runs again
// after every write through the store that touches its tables; writes during
// a run make exactly one more run follow. changed() fires on every delivery.
template <typename Row>
class KnowledgeLiveList : public NotifierBase {
 public:
  using Fetch = std::function<QCoro::Task<QList<Row>>()>;

  // store may be null (nothing to watch: fetch runs once).
  KnowledgeLiveList(VectorStore* store, int tables, Fetch fetch) : m_store(store), m_tables(tables), m_fetch(std::move(fetch)) {
    if (store)
      connect(store, &VectorStore::tablesChanged, this, [this](int tables) {
        if (tables & m_tables) refresh();
      });
    refresh();
  }

  const AsyncValue<QList<Row>>& state() const { return m_state; }
  QList<Row> rows() const { return m_state.hasValue() ? *m_state.value() : QList<Row>(); }
  int deliveries() const { return m_deliveries; }

 private:
  void refresh() {
    if (m_running) {
      m_dirty = true;
      return;
    }
    m_running = true;
    m_dirty = false;
    run();
  }

  QCoro::Task<void> run() {
    QPointer<KnowledgeLiveList> self(this);
    AsyncValue<QList<Row>> next = AsyncValue<QList<Row>>::loading();
    try {
      auto task = m_fetch();
      auto rows = co_await std::move(task);
      next = AsyncValue<QList<Row>>::data(std::make_shared<QList<Row>>(std::move(rows)));
    } catch (const std::exception& e) {
      next = AsyncValue<QList<Row>>::error(errorText(e));
    }
    if (!self) co_return;
    m_state = std::move(next);
    m_running = false;
    ++m_deliveries;
    emit changed();  // a listener may let go of this list
    if (self && m_dirty) refresh();
  }

  QPointer<VectorStore> m_store;
  const int m_tables;
  const Fetch m_fetch;
  AsyncValue<QList<Row>> m_state = AsyncValue<QList<Row>>::loading();
  bool m_running = false;
  bool m_dirty = false;
  int m_deliveries = 0;
};

}  // namespace vantrell
