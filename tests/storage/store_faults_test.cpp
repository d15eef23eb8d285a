#include "storage_test_support.h"

#include "await_task.h"

#include "core/app_error.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

#include <SQLiteCpp/Exception.h>

using namespace vantrell;
using namespace vantrell::test;

namespace {

ExecutionLogsCompanion logRow(const QString& message) {
  ExecutionLogsCompanion l;
  l.workflowId = QStringLiteral("wf");
  l.message = message;
  l.isError = false;
  return l;
}


QByteArray readAll(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

}  // namespace

TEST(StoreFaults, DamagedFileFailsEachOperationWithSqlitesErrorAndIsLeftAlone) {
  const QString path = freshDbPath();
  QByteArray garbage;
  for (int i = 0; i < 512; ++i) garbage += "this is not a database file, ";
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(garbage);
  }

  AppDatabase store(path);
  QSignalSpy lost(&store, &AppDatabase::backgroundWriteFailed);
  auto recent = store.watchRecentLogs();

  EXPECT_EQ(failureOf(store.getAllLogs()), QStringLiteral("file is not a database"));
  EXPECT_EQ(failureOf(store.insertLog(logRow(QStringLiteral("x")))), QStringLiteral("file is not a database"));
  store.queueLog(logRow(QStringLiteral("fire and forget")));
  awaitTask(store.flush());
  ASSERT_TRUE(test::waitUntil([&] { return lost.count() == 1 && recent->state().hasError(); }));
  EXPECT_EQ(lost.at(0).at(0).toString(),
            QStringLiteral("1 log row(s) could not be written: file is not a database"));
  EXPECT_EQ(recent->state().error(), QStringLiteral("file is not a database"));
  // Nothing was written over the user's file.
  EXPECT_EQ(readAll(path), garbage);

  // Once the file is dealt with, the same store works again.
  ASSERT_TRUE(QFile::remove(path));
  EXPECT_EQ(awaitTask(store.insertLog(logRow(QStringLiteral("after repair")))), 1);
  ASSERT_TRUE(test::waitUntil([&] { return recent->state().hasValue() && recent->rows().size() == 1; }));
}

TEST(StoreFaults, LockedFileFailsWritesWithSqlitesErrorAndRecovers) {
  const QString path = freshDbPath();
  AppDatabase::Options quick;
  quick.busyTimeoutMs = 50;
  AppDatabase store(path, quick);
  awaitTask(store.insertLog(logRow(QStringLiteral("before"))));

  SQLite::Database other = rawConnection(path);
  other.exec("BEGIN EXCLUSIVE");
  other.exec("INSERT INTO execution_logs (workflow_id, message) VALUES ('other', 'uncommitted')");

  EXPECT_EQ(failureOf(store.insertLog(logRow(QStringLiteral("while locked")))), QStringLiteral("database is locked"));
  EXPECT_EQ(failureOf(store.deleteSession(1)), QStringLiteral("database is locked"));
  // Readers are not blocked by a writer in WAL mode.
  EXPECT_EQ(awaitTask(store.getAllLogs()).size(), 1);

  other.exec("COMMIT");
  awaitTask(store.insertLog(logRow(QStringLiteral("after"))));
  const auto logs = awaitTask(store.getAllLogs());
  ASSERT_EQ(logs.size(), 3);
  EXPECT_EQ(logs[1].message, QStringLiteral("uncommitted"));
  EXPECT_EQ(logs[2].message, QStringLiteral("after"));
}

// Fire-and-forget log rows nobody awaits wait out another process's lock well
// past the busy timeout (a writer going back to back can hold it that long);
// only past the log wait are they reported lost, with SQLite's error.
TEST(StoreFaults, QueuedLogRowsWaitOutAnotherWritersLockUpToTheLogWait) {
  const QString path = freshDbPath();
  AppDatabase::Options patient;
  patient.busyTimeoutMs = 50;
  // Past the other writer's lock, however late a busy machine lets it go.
  patient.logWaitMs = test::kHangGuardMs;
  AppDatabase store(path, patient);
  QSignalSpy lost(&store, &AppDatabase::backgroundWriteFailed);
  awaitTask(store.insertLog(logRow(QStringLiteral("before"))));

  SQLite::Database other = rawConnection(path);
  other.exec("BEGIN EXCLUSIVE");
  other.exec("INSERT INTO execution_logs (workflow_id, message) VALUES ('other', 'held')");
  store.queueLog(logRow(QStringLiteral("waited")));
  QTimer::singleShot(400, [&] { other.exec("COMMIT"); });
  awaitTask(store.flush());
  const auto logs = awaitTask(store.getAllLogs());
  ASSERT_EQ(logs.size(), 3);
  EXPECT_EQ(logs[1].message, QStringLiteral("held"));
  EXPECT_EQ(logs[2].message, QStringLiteral("waited"));
  EXPECT_EQ(lost.count(), 0);

  AppDatabase::Options impatient = patient;
  impatient.logWaitMs = 200;
  AppDatabase hurried(path, impatient);
  QSignalSpy hurriedLost(&hurried, &AppDatabase::backgroundWriteFailed);
  other.exec("BEGIN EXCLUSIVE");
  hurried.queueLog(logRow(QStringLiteral("given up")));
  awaitTask(hurried.flush());
  ASSERT_TRUE(test::waitUntil([&] { return hurriedLost.count() == 1; }));
  EXPECT_EQ(hurriedLost.at(0).at(0).toString(), QStringLiteral("1 log row(s) could not be written: database is locked"));
  other.exec("ROLLBACK");
  EXPECT_EQ(awaitTask(hurried.getAllLogs()).size(), 3);
}

TEST(StoreFaults, ClosedStoreRefusesWorkInsteadOfReopening) {
  AppDatabase store(freshDbPath());
  QSignalSpy lost(&store, &AppDatabase::backgroundWriteFailed);
  awaitTask(store.insertLog(logRow(QStringLiteral("kept"))));
  store.shutdown();
  EXPECT_TRUE(failureOf(store.getAllLogs()).startsWith(QStringLiteral("Exception: The database has been closed")));
  store.queueLog(logRow(QStringLiteral("too late")));
  EXPECT_EQ(lost.count(), 1);
}

// A process killed in the middle of a burst of fire-and-forget inserts leaves
// a sound file holding an unbroken prefix of the rows, every flushed one
// included.
TEST(StoreFaults, KilledMidBurstLeavesASoundFileWithAPrefixOfTheRows) {
  const QString path = freshDbPath();
  QProcess helper;
  helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  helper.start(QStringLiteral(STORE_BURST_HELPER), {path});
  ASSERT_TRUE(helper.waitForStarted(test::kHangGuardMs));

  // The helper reports each flush it completed; kill it well into the burst.
  qint64 confirmed = 0;
  QByteArray pending;
  while (confirmed < 20000) {
    ASSERT_TRUE(helper.waitForReadyRead(test::kHangGuardMs)) << "helper stopped reporting";
    pending += helper.readAllStandardOutput();
    qsizetype end;
    while ((end = pending.indexOf('\n')) >= 0) {
      confirmed = pending.left(end).toLongLong();
      pending.remove(0, end + 1);
    }
  }
  helper.kill();  // SIGKILL
  ASSERT_TRUE(helper.waitForFinished(test::kHangGuardMs));
  EXPECT_EQ(helper.exitStatus(), QProcess::CrashExit);

  SQLite::Database db = rawConnection(path);
  EXPECT_EQ(queryText(db, "PRAGMA integrity_check"), QStringLiteral("ok"));
  SQLite::Statement rows(db, "SELECT id, message FROM execution_logs ORDER BY id");
  qint64 count = 0;
  while (rows.executeStep()) {
    ASSERT_EQ(rows.getColumn(0).getInt64(), count + 1);
    ASSERT_EQ(rows.getColumn(1).getString(), "row " + std::to_string(count));
    ++count;
  }
  EXPECT_GE(count, confirmed);
}
