// The live list's refresh rule over a source of our own, and what a fetch
// keeps alive when its list goes away mid-fetch.

#include "core/live_list.h"

#include <QCoreApplication>
#include <QFuture>
#include <QObject>
#include <QPromise>

#include <memory>

#include <gtest/gtest.h>
#include <qcoro/qcorofuture.h>

#include "await_task.h"

using namespace vantrell;

namespace {

class Source : public QObject {
  Q_OBJECT
 signals:
  void tablesChanged(int tables);
};

// A fetch whose answers the test gives, one held promise per fetch.
struct HeldFetches {
  QList<std::shared_ptr<QPromise<QList<int>>>> pending;

  LiveList<int>::Fetch fetch() {
    return [this]() -> QCoro::Task<QList<int>> { return wait(this); };
  }
  static QCoro::Task<QList<int>> wait(HeldFetches* self) {
    auto promise = std::make_shared<QPromise<QList<int>>>();
    promise->start();
    self->pending.append(promise);
    QFuture<QList<int>> future = promise->future();
    co_return co_await future;
  }
  void answer(int i, QList<int> rows) {
    pending[i]->addResult(rows);
    pending[i]->finish();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }
};

TEST(LiveListTest, WritesDuringAFetchCauseExactlyOneMoreFetchAndOthersAreIgnored) {
  Source source;
  HeldFetches held;
  LiveList<int> list(&source, 0b01, 0, held.fetch());
  ASSERT_EQ(held.pending.size(), 1);
  EXPECT_TRUE(list.state().isLoading());

  emit source.tablesChanged(0b01);
  emit source.tablesChanged(0b11);
  EXPECT_EQ(held.pending.size(), 1);  // one in flight at a time

  held.answer(0, {1});
  EXPECT_EQ(list.rows(), QList<int>{1});
  ASSERT_EQ(held.pending.size(), 2);  // the two writes: one more fetch
  held.answer(1, {1, 2});
  EXPECT_EQ(list.rows(), (QList<int>{1, 2}));
  EXPECT_EQ(held.pending.size(), 2);
  EXPECT_EQ(list.deliveries(), 2);

  emit source.tablesChanged(0b10);  // not one of its tables, while idle
  QCoreApplication::processEvents();
  EXPECT_EQ(held.pending.size(), 2);
}

TEST(LiveListTest, AFetchOutlivingItsListKeepsItsCapturesUntilItEnds) {
  auto captured = std::make_shared<QString>(QStringLiteral("shelf 7"));
  const std::weak_ptr<QString> watch = captured;
  auto promise = std::make_shared<QPromise<QList<QString>>>();
  promise->start();
  QString seen;
  auto list = std::make_unique<LiveList<QString>>(
      static_cast<Source*>(nullptr), 1, 0,
      [captured = std::move(captured), promise, &seen]() -> QCoro::Task<QList<QString>> {
        QFuture<QList<QString>> future = promise->future();
        QList<QString> rows = co_await future;
        seen = *captured;  // read after the list is gone
        co_return rows;
      });
  list.reset();
  EXPECT_FALSE(watch.expired());
  promise->addResult(QList<QString>{QStringLiteral("row")});
  promise->finish();
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(seen, "shelf 7");
  EXPECT_TRUE(watch.expired());
}

}  // namespace

#include "live_list_test.moc"
