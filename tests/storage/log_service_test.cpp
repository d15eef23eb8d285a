/*
 * Exercises the run log end to end against a real SQLite file: the text form of stored lines, the
 * CSV export, clearing, and the flush on program exit. Logging calls return without waiting, so
 * the tests await a flush, an export, a clear or the exit before looking at the rows. Rows are
 * then read back through the database object, a live query or a second raw connection. The export
 * tests share one documents folder, so those that count files there clear it of earlier exports
 * first.
 */
#include "storage_test_support.h"

#include "await_task.h"

#include "core/app_error.h"
#include "core/service_container.h"
#include "platform/documents_dir.h"
#include "startup/orderly_exit.h"
#include "storage/storage_providers.h"
#include "workflow/runlog/log_service.h"
#include "workflow/runlog/runlog_providers.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <ctime>

using namespace vantrell;
using namespace vantrell::test;

namespace {

QStringList exportFiles() {
  return QDir(documentsDir()).entryList({QStringLiteral("vantrell_logs_*.csv")}, QDir::Files);
}

// Deletes by the same name pattern that the tests count with, so other files in the documents
// folder stay.
void removeExports() {
  for (const QString& name : exportFiles()) QFile::remove(QDir(documentsDir()).filePath(name));
}

// Inserted directly rather than through the service, so that a test can choose the timestamp.
// Whole seconds make the exported milliseconds come out as .000.
ExecutionLogsCompanion logAt(const QString& workflowId, const QString& message, bool isError, qint64 secs) {
  ExecutionLogsCompanion l;
  l.workflowId = workflowId;
  l.message = message;
  l.isError = isError;
  l.timestamp = QDateTime::fromSecsSinceEpoch(secs);
  return l;
}

// Local time of the export, fixed for the test: Central European rules, so
// both the winter and the summer offset show.
class FixedZone {
 public:
  // Both members read the environment before the body overwrites it. The flag is kept apart
  // because qgetenv returns an empty array for an unset variable as well as for an empty one.
  FixedZone() : m_old(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ")) {
    qputenv("TZ", "Europe/Berlin");
    // Makes the C library take up the changed variable; the destructor needs the same call after
    // restoring it.
    tzset();
  }
  ~FixedZone() {
    if (m_had)
      qputenv("TZ", m_old);
    else
      qunsetenv("TZ");
    tzset();
  }

 private:
  QByteArray m_old;
  bool m_had;
};

}  // namespace

TEST(LogService, InfoAndErrorLinesAreStoredInTheirForms) {
  auto db = std::make_shared<AppDatabase>(freshDbPath());
  LogService log(db);
  const QString wf = QStringLiteral("c0ffee00-1234-4abc-9def-000000000001");
  log.logInfo(wf, QStringLiteral("🚀 Starte Workflow: Demo"));
  log.logError(wf, QStringLiteral("SYSTEM"), QStringLiteral("💥 Schwerer Fehler im Workflow: Exception: kaputt"));
  // An empty error text still gets the full prefix, including the space after the colon.
  log.logError(wf, QStringLiteral("node-7"), QString());
  awaitTask(log.flush());

  const auto rows = awaitTask(db->getAllLogs());
  // Stops the test here on a wrong count, since the loop below indexes three rows.
  ASSERT_EQ(rows.size(), 3);
  const std::vector<std::pair<QString, bool>> expected = {
      {QStringLiteral("🚀 Starte Workflow: Demo"), false},
      {QStringLiteral("ERROR in Node SYSTEM: 💥 Schwerer Fehler im Workflow: Exception: kaputt"), true},
      {QStringLiteral("ERROR in Node node-7: "), true},
  };
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i].workflowId, wf);
    EXPECT_EQ(rows[i].message, expected[i].first);
    EXPECT_EQ(rows[i].isError, expected[i].second);
  }
}

TEST(LogService, ExportWritesTheWholeLogAsCsvInTableOrder) {
  // Shifts 1769868310 (14:05:10 UTC, January) by one hour to 15:05:10, and 1780000000 (20:26:40
  // UTC, May) by two hours to 22:26:40.
  FixedZone zone;
  removeExports();
  auto db = std::make_shared<AppDatabase>(freshDbPath());
  LogService log(db);
  // Timestamps deliberately out of order: the export keeps table order.
  awaitTask(db->insertLog(logAt(QStringLiteral("wf-a"), QStringLiteral("Start"), false, 1769868310)));
  awaitTask(db->insertLog(logAt(QStringLiteral("wf-a"), QStringLiteral("Hello, world"), false, 1769868309)));
  awaitTask(db->insertLog(logAt(QStringLiteral("wf-b"), QStringLiteral("say \"hi\""), true, 1780000000)));
  awaitTask(db->insertLog(logAt(QStringLiteral("wf-b"), QStringLiteral("two\nlines"), false, 1780000001)));
  awaitTask(db->insertLog(logAt(QStringLiteral("wf-b"), QStringLiteral("Grüße 🚀"), false, 1780000001)));

  const qint64 before = QDateTime::currentMSecsSinceEpoch();
  const QString path = awaitTask(log.exportLogsToCsv());
  const qint64 after = QDateTime::currentMSecsSinceEpoch();

  const QString name = QFileInfo(path).fileName();
  EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(documentsDir()).absolutePath());
  ASSERT_TRUE(name.startsWith(QStringLiteral("vantrell_logs_")) && name.endsWith(QStringLiteral(".csv"))) << name.toStdString();
  // The prefix is 14 characters and ".csv" is 4, so dropping 18 leaves the digits: a 31-character
  // name yields a 13-digit millisecond stamp. Text that is not a number would give 0 and fail the
  // lower bound.
  const qint64 stamp = name.mid(14, name.size() - 18).toLongLong();
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);

  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Only fields holding a comma, quote or newline are quoted, and inner quotes are doubled.
  // Records are separated by CRLF with none after the last, while a newline inside a message stays
  // a bare LF. The literal is split before "e" because a hex escape would otherwise swallow that
  // letter as another digit.
  const QByteArray expected =
      "ID,WorkflowID,Timestamp,IsError,Message\r\n"
      "1,wf-a,2026-01-31T15:05:10.000,FALSE,Start\r\n"
      "2,wf-a,2026-01-31T15:05:09.000,FALSE,\"Hello, world\"\r\n"
      "3,wf-b,2026-05-28T22:26:40.000,TRUE,\"say \"\"hi\"\"\"\r\n"
      "4,wf-b,2026-05-28T22:26:41.000,FALSE,\"two\nlines\"\r\n"
      "5,wf-b,2026-05-28T22:26:41.000,FALSE,Gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x9a\x80";
  EXPECT_EQ(file.readAll(), expected);
  EXPECT_EQ(exportFiles().size(), 1) << "no temporary file is left beside it";
}

TEST(LogService, ExportOfAnEmptyLogWritesNothing) {
  removeExports();
  auto db = std::make_shared<AppDatabase>(freshDbPath());
  LogService log(db);
  EXPECT_EQ(awaitTask(log.exportLogsToCsv()), QString());
  EXPECT_TRUE(exportFiles().isEmpty());
}

TEST(LogService, ExportFailureIsRaisedAndLeavesTheLog) {
  auto db = std::make_shared<AppDatabase>(freshDbPath());
  LogService log(db);
  // The log must hold a line, because exporting an empty one returns without writing and could not
  // fail.
  log.logInfo(QStringLiteral("wf"), QStringLiteral("line"));

  // A plain file where the documents folder should be: no export can land.
  const QString docs = documentsDir();
  const QString aside = docs + QStringLiteral(".aside");
  ASSERT_TRUE(QDir().rename(docs, aside));
  {
    // Opening for writing creates the file, and the end of the scope closes it.
    QFile blocker(docs);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  }
  QString failure;
  try {
    awaitTask(log.exportLogsToCsv());
  } catch (const AppError& e) {
    failure = e.message();
  }
  // The blocker has to go first, since QDir::rename does not replace an existing file. The folder
  // is put back before the expectations run, so later tests find it again.
  QFile::remove(docs);
  QDir().rename(aside, docs);

  EXPECT_TRUE(failure.startsWith(QStringLiteral("Cannot write file '") + docs)) << failure.toStdString();
  EXPECT_EQ(awaitTask(db->getAllLogs()).size(), 1);
}

TEST(StorageProviders, OrderlyExitWritesEveryQueuedLineBeforeTheStoreCloses) {
  const QString path = AppDatabase::defaultPath();
  // This path is not fresh per test, so rows or a journal left by an earlier run would upset the
  // counts below.
  for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));

  ServiceContainer container;
  auto log = container.read(logServiceProvider);
  auto db = container.read(dbProvider);
  EXPECT_EQ(log->database(), db);
  EXPECT_EQ(db->path(), path);
  auto recent = container.read(executionLogsProvider);
  auto messages = container.read(chatMessagesStreamProvider(42));
  // The same argument yields the same shared instance, and a different one yields another.
  EXPECT_EQ(container.read(chatMessagesStreamProvider(42)), messages);
  EXPECT_NE(container.read(chatMessagesStreamProvider(43)), messages);
  // Ensures the live query has delivered a result, so the exit happens with a watcher at work.
  ASSERT_TRUE(test::waitUntil([&] { return recent->state().hasValue(); }));

  // A run logging without waiting, and the user quits right after.
  for (int i = 0; i < 3000; ++i) log->logInfo(QStringLiteral("exit-test"), QStringLiteral("line %1").arg(i));
  // Stays -1 if the exit callback is never called.
  int status = -1;
  awaitTask(OrderlyExit::run(container, {}, [&](int s) { status = s; }));
  EXPECT_EQ(status, 0);
  // The test still holds its own pointer, so the database was closed explicitly and not by its
  // last owner letting go.
  EXPECT_TRUE(db->isShutDown()) << "the release closed the database";
  EXPECT_EQ(container.size(), 0);

  SQLite::Database raw = rawConnection(path);
  EXPECT_EQ(raw.execAndGet("SELECT count(*) FROM execution_logs WHERE workflow_id = 'exit-test'").getInt(), 3000);
  EXPECT_EQ(queryText(raw, "SELECT message FROM execution_logs ORDER BY id DESC LIMIT 1"), QStringLiteral("line 2999"));
}

TEST(LogService, ItsClearTakesTheLinesLoggedJustBeforeAndKeepsTheOnesAfter) {
  auto db = std::make_shared<AppDatabase>(freshDbPath());
  LogService log(db);
  log.logInfo(QStringLiteral("wf"), QStringLiteral("written"));
  awaitTask(log.flush());
  // Left unflushed on purpose: if the clear overtook this line, it would be written afterwards and
  // two rows would remain.
  log.logError(QStringLiteral("wf"), QStringLiteral("node"), QStringLiteral("not yet written"));
  awaitTask(log.clearLogs());
  log.logInfo(QStringLiteral("wf"), QStringLiteral("after"));
  awaitTask(log.flush());
  const QList<ExecutionLog> rows = awaitTask(db->getAllLogs());
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows.first().message, QStringLiteral("after"));
}

TEST(LogService, ClearLogEmptiesTheLiveListEvenRightAfterUnwaitedLines) {
  auto db = std::make_shared<AppDatabase>(freshDbPath());
  LogService log(db);
  auto recent = db->watchRecentLogs();
  for (int i = 0; i < 5; ++i) log.logInfo(QStringLiteral("wf"), QStringLiteral("before %1").arg(i));
  ASSERT_TRUE(test::waitUntil([&] { return recent->rows().size() == 5; }));

  // Lines logged without waiting and the clear in the same turn: the lines
  // were made first, so they are cleared too and never come back.
  log.logInfo(QStringLiteral("wf"), QStringLiteral("just before"));
  awaitTask(db->clearLogs());
  // Would write out any line still queued, so a straggler shows up in the checks that follow.
  awaitTask(log.flush());
  ASSERT_TRUE(test::waitUntil([&] { return recent->state().hasValue() && recent->rows().isEmpty(); }));
  EXPECT_TRUE(awaitTask(db->getAllLogs()).isEmpty());

  log.logInfo(QStringLiteral("wf"), QStringLiteral("after"));
  // The same live query must pick up a new row, which shows that clearing did not end it.
  ASSERT_TRUE(test::waitUntil([&] { return recent->rows().size() == 1; }));
  EXPECT_EQ(recent->rows().first().message, QStringLiteral("after"));
}
