#include "storage_test_support.h"

#include "await_task.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace vantrell;
using namespace vantrell::test;

namespace {

ExecutionLogsCompanion logRow(const QString& message) {
  ExecutionLogsCompanion l;
  l.workflowId = QStringLiteral("3f1c2b7e-1111-4a2b-9c3d-5e6f7a8b9c0d");
  l.message = message;
  l.isError = false;
  return l;
}

QString line(int i) { return QStringLiteral("line %1").arg(i); }

}  // namespace

TEST(LiveQuery, RecentLogsHoldTheNewest500AndLackTheOldest) {
  AppDatabase store(freshDbPath());
  auto recent = store.watchRecentLogs();
  EXPECT_TRUE(recent->state().isLoading());
  ASSERT_TRUE(test::waitUntil([&] { return recent->state().hasValue(); }));
  EXPECT_TRUE(recent->rows().isEmpty());

  // All 501 rows land within a second or two: the order among equal
  // timestamps must still put the newest first.
  for (int i = 0; i < 501; ++i) store.queueLog(logRow(line(i)));
  awaitTask(store.flush());
  ASSERT_TRUE(
      test::waitUntil([&] { return !recent->rows().isEmpty() && recent->rows().first().message == line(500); }));

  const QList<ExecutionLog> rows = recent->rows();
  ASSERT_EQ(rows.size(), 500);
  EXPECT_EQ(rows.last().message, line(1));
  for (int i = 1; i < rows.size(); ++i) {
    EXPECT_GE(rows[i - 1].timestamp, rows[i].timestamp);
    EXPECT_GT(rows[i - 1].id, rows[i].id);
  }
  for (const ExecutionLog& r : rows) EXPECT_NE(r.message, line(0));
}

TEST(LiveQuery, RecentLogsQueryReadsTheIndexWithoutSorting) {
  const QString path = freshDbPath();
  {
    AppDatabase store(path);
    for (int i = 0; i < 2000; ++i) store.queueLog(logRow(line(i)));
    awaitTask(store.close());
  }
  SQLite::Database db = rawConnection(path);
  db.exec("ANALYZE");
  SQLite::Statement plan(db, "EXPLAIN QUERY PLAN " + AppDatabase::recentLogsSql().toStdString());
  QString details;
  while (plan.executeStep()) details += QString::fromStdString(plan.getColumn(3).getString()) + QStringLiteral("\n");
  EXPECT_TRUE(details.contains(QStringLiteral("USING INDEX execution_logs_timestamp"))) << details.toStdString();
  EXPECT_FALSE(details.contains(QStringLiteral("TEMP B-TREE"))) << details.toStdString();
}

TEST(LiveQuery, RefreshesAfterWritesToItsTablesAndOnlyThen) {
  AppDatabase store(freshDbPath(), unthrottled());
  const qint64 session = awaitTask(store.insertSession({}));
  const qint64 otherSession = awaitTask(store.insertSession({}));
  const QString workflowId = QStringLiteral("9a8b7c6d-0000-4e1f-8a2b-3c4d5e6f7a8b");

  auto sessions = store.watchAllSessions();
  auto messages = store.watchMessagesForSession(session);
  auto workflows = store.watchAllWorkflows();
  auto logs = store.watchRecentLogs();
  const std::vector<LiveListBase*> all = {sessions.get(), messages.get(), workflows.get(), logs.get()};
  ASSERT_TRUE(test::waitUntil([&] {
    return sessions->state().hasValue() && messages->state().hasValue() && workflows->state().hasValue() &&
           logs->state().hasValue();
  }));

  ChatMessagesCompanion msg;
  msg.sessionId = session;
  msg.role = QStringLiteral("user");
  msg.textContent = QStringLiteral("Hallo");

  struct Case {
    const char* what;
    std::function<void()> write;
    std::vector<LiveListBase*> refreshed;
  };
  const std::vector<Case> cases = {
      {"insert session", [&] { awaitTask(store.insertSession({})); }, {sessions.get()}},
      {"insert message", [&] { awaitTask(store.insertMessage(msg)); }, {messages.get()}},
      {"delete session", [&] { awaitTask(store.deleteSession(otherSession)); }, {sessions.get(), messages.get()}},
      {"save workflow",
       [&] {
         awaitTask(store.saveWorkflow(
             {workflowId, QStringLiteral("wf"), QStringLiteral("{}"), false, QDateTime::currentDateTime()}));
       },
       {workflows.get()}},
      {"delete workflow", [&] { awaitTask(store.deleteWorkflow(workflowId)); }, {workflows.get()}},
      {"insert log", [&] { awaitTask(store.insertLog(logRow(QStringLiteral("awaited")))); }, {logs.get()}},
      {"queue log", [&] { store.queueLog(logRow(QStringLiteral("queued"))); }, {logs.get()}},
      {"clear logs", [&] { awaitTask(store.clearLogs()); }, {logs.get()}},
      {"read only", [&] { awaitTask(store.getAllLogs()); }, {}},
  };
  for (const Case& c : cases) {
    std::vector<int> before;
    for (auto* q : all) before.push_back(q->deliveries());
    c.write();
    // Refreshes start when the write is announced; a flush queued behind
    // them returns only after their results are in.
    awaitTask(store.flush());
    awaitTask(store.flush());
    for (size_t i = 0; i < all.size(); ++i) {
      const bool expected = std::find(c.refreshed.begin(), c.refreshed.end(), all[i]) != c.refreshed.end();
      EXPECT_EQ(all[i]->deliveries() - before[i], expected ? 1 : 0) << c.what << ", query " << i;
    }
  }
  EXPECT_EQ(messages->rows().size(), 1);
  EXPECT_EQ(sessions->rows().size(), 2);
  EXPECT_TRUE(workflows->rows().isEmpty());
  EXPECT_TRUE(logs->rows().isEmpty());
}

TEST(LiveQuery, ABurstOfWritesCoalescesIntoBoundedRefreshesAndEndsComplete) {
  AppDatabase store(freshDbPath());  // default spacing between runs
  const int interval = store.options().liveQueryIntervalMs;
  auto recent = store.watchRecentLogs();
  ASSERT_TRUE(test::waitUntil([&] { return recent->state().hasValue(); }));
  int writes = 0;
  QObject::connect(&store, &AppDatabase::tablesChanged, [&](int) { ++writes; });
  const int initial = recent->deliveries();

  // Every insert is its own transaction and its own change notice.
  const int kRows = 1500;
  QElapsedTimer elapsed;
  elapsed.start();
  awaitTask([&]() -> QCoro::Task<void> {
    for (int i = 0; i < kRows; ++i) {
      auto insert = store.insertLog(logRow(line(i)));
      co_await std::move(insert);
    }
  }());
  ASSERT_TRUE(test::waitUntil(
      [&] { return !recent->rows().isEmpty() && recent->rows().first().message == line(kRows - 1); }));
  const qint64 ms = elapsed.elapsed();
  const int refreshes = recent->deliveries() - initial;

  EXPECT_EQ(writes, kRows);
  // Runs start at least an interval apart (less the 5 % a coarse timer may
  // fire early): however long the burst took here, it had no room for more.
  // A slower burst only leaves more room, never less.
  const double spacing = interval * 0.95;
  EXPECT_LE(refreshes, int(double(ms) / spacing) + 2) << refreshes << " refreshes in " << ms << " ms";
  EXPECT_EQ(recent->rows().size(), 500);
  EXPECT_EQ(recent->rows().last().message, line(kRows - 500));
}

// Without any spacing in time, a query still runs at most once at a time with
// at most one run pending: writes that are all announced while a run is under
// way cost exactly one more run.
TEST(LiveQuery, WritesAnnouncedDuringARunCostOneMoreRun) {
  AppDatabase store(freshDbPath(), unthrottled());
  auto recent = store.watchRecentLogs();
  ASSERT_TRUE(test::waitUntil([&] { return recent->state().hasValue(); }));
  const int initial = recent->deliveries();

  // All inserts are posted to the worker before the first change notice is
  // handled here, so the refresh it starts queues behind every one of them.
  std::vector<QCoro::Task<qint64>> inserts;
  for (int i = 0; i < 1000; ++i) inserts.push_back(store.insertLog(logRow(line(i))));
  for (auto& insert : inserts) awaitTask(std::move(insert));
  awaitTask(store.flush());
  awaitTask(store.flush());

  EXPECT_EQ(recent->deliveries() - initial, 2);
  ASSERT_EQ(recent->rows().size(), 500);
  EXPECT_EQ(recent->rows().first().message, line(999));
}

TEST(LiveQuery, DroppingAQueryWhileItRunsIsHarmless) {
  AppDatabase store(freshDbPath(), unthrottled());
  for (int i = 0; i < 50; ++i) {
    auto q = store.watchRecentLogs();  // its first run is under way
    store.queueLog(logRow(line(i)));
  }
  awaitTask(store.flush());
  auto survivor = store.watchRecentLogs();
  ASSERT_TRUE(test::waitUntil([&] { return survivor->state().hasValue(); }));
  EXPECT_EQ(survivor->rows().size(), 50);
}
