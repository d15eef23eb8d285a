#pragma once

#include "app_database.h"

#include "core/live_list.h"

#include <QPointer>

#include <functional>
#include <stdexcept>

namespace vantrell {

// A live list over the relational store: its statement runs on the store's
// worker, again after every write through the store that touches one of its
// tables, at most once per Options::liveQueryIntervalMs.
template <typename Row>
class LiveQuery : public LiveList<Row> {
 public:
  using Statement = std::function<QList<Row>(StoreConnection&)>;

  LiveQuery(AppDatabase* db, int tables, Statement statement)
      : LiveList<Row>(db, tables, db->options().liveQueryIntervalMs, onWorker(db, std::move(statement))) {}

 private:
  static typename LiveList<Row>::Fetch onWorker(AppDatabase* db, Statement statement) {
    QPointer<AppDatabase> store(db);
    return [store, statement] { return runOn(store, statement); };
  }

  // Parameters, not captures: they live in the coroutine's own frame.
  static QCoro::Task<QList<Row>> runOn(QPointer<AppDatabase> db, Statement statement) {
    if (!db) throw std::runtime_error("The database is closed.");
    auto task = db->run<QList<Row>>(statement);  // named: see AppDatabase::run
    co_return co_await std::move(task);
  }
};

}  // namespace vantrell
