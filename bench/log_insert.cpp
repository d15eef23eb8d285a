// The run log under load: 100 000 lines logged through LogService the way a
// workflow run logs them (fire-and-forget, a few lines per event-loop turn)
// while a live query of the 500 newest rows is listened to, as the dashboard
// does. Prints rows/s (until every row is on disk), the live query's
// refreshes per 50 ms of burst, and the ratio against a bare SQLite loop
// inserting the same rows in one transaction with the same file settings.

#include "storage/app_database.h"
#include "storage/live_query.h"
#include "workflow/runlog/log_service.h"

#include "bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <cstdio>
#include <memory>
#include <string>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

using namespace vantrell;
using namespace vantrell::bench;

namespace {

constexpr int kRows = 100000;
const QString kWorkflowId = QStringLiteral("6f1d2c3b-4a59-4e8f-9d7c-1b2a3c4d5e6f");

QString lineText(int i) { return QStringLiteral("▶️ Führe aus: [Node %1] processed item %2 of the batch").arg(i % 17).arg(i); }

QCoro::Task<void> nextTurn() {
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(0);
  co_await timer;
}

struct ServiceResult {
  double seconds = 0;
  int refreshes = 0;
};

// linesPerTurn lines are logged, then the event loop gets a turn, as between
// the awaits of a run; 0 logs everything in one turn.
QCoro::Task<ServiceResult> throughService(QString path, int linesPerTurn) {
  auto db = std::make_shared<AppDatabase>(path);
  LogService log(db);
  auto recent = db->watchRecentLogs();
  NotifierBase* notifier = recent.get();
  while (!recent->state().hasValue()) co_await qCoro(notifier, &NotifierBase::changed);
  const int before = recent->deliveries();

  const auto start = Clock::now();
  for (int i = 0; i < kRows; ++i) {
    log.logInfo(kWorkflowId, lineText(i));
    if (linesPerTurn > 0 && (i + 1) % linesPerTurn == 0) co_await nextTurn();
  }
  co_await log.flush();
  const auto written = Clock::now();

  // The dashboard catches up with the last row.
  while (recent->rows().isEmpty() || recent->rows().first().message != lineText(kRows - 1))
    co_await qCoro(notifier, &NotifierBase::changed);
  ServiceResult result;
  result.seconds = seconds(written - start);
  result.refreshes = recent->deliveries() - before;
  co_return result;
}

double bareSqlite(const QString& path) {
  SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  db.exec("PRAGMA journal_mode = WAL");
  db.exec("PRAGMA synchronous = NORMAL");
  db.exec(
      "CREATE TABLE execution_logs (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, workflow_id TEXT NOT NULL, "
      "message TEXT NOT NULL, is_error INTEGER NOT NULL DEFAULT 0 CHECK (is_error IN (0, 1)), "
      "timestamp INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)))");
  db.exec("CREATE INDEX execution_logs_timestamp ON execution_logs (timestamp)");
  const std::string workflowId = kWorkflowId.toStdString();
  const auto start = Clock::now();
  {
    SQLite::Transaction tx(db);
    SQLite::Statement insert(db, "INSERT INTO execution_logs (workflow_id, message, is_error) VALUES (?, ?, ?)");
    for (int i = 0; i < kRows; ++i) {
      insert.bind(1, workflowId);
      insert.bind(2, lineText(i).toStdString());
      insert.bind(3, 0);
      insert.exec();
      insert.reset();
    }
    tx.commit();
  }
  return secondsSince(start);
}

QCoro::Task<void> runAll(QCoreApplication& app) {
  const QDir dir(scratchDir());
  const double bare = bareSqlite(dir.filePath(QStringLiteral("bare.sqlite")));
  const double bareRate = kRows / bare;
  std::printf("bare SQLite, one transaction:       %9.0f rows/s  (%.3f s)\n", bareRate, bare);

  struct Variant {
    const char* name;
    int linesPerTurn;
  };
  for (const Variant v : {Variant{"LogService, 10 lines per turn: ", 10}, Variant{"LogService, 100 lines per turn:", 100},
                          Variant{"LogService, all in one turn:   ", 0}}) {
    auto task = throughService(dir.filePath(QStringLiteral("service-%1.sqlite").arg(v.linesPerTurn)), v.linesPerTurn);
    const ServiceResult r = co_await std::move(task);
    const double rate = kRows / r.seconds;
    const double windows = r.seconds * 1000.0 / 50.0;
    std::printf("%s %9.0f rows/s  (%.3f s)  ratio to bare %.2f  live-query refreshes %d = %.2f per 50 ms  "
                "[goal >= 50000 rows/s %s]\n",
                v.name, rate, r.seconds, rate / bareRate, r.refreshes, windows > 0 ? r.refreshes / windows : 0.0,
                verdict(rate >= 50000));
  }
  app.quit();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTimer::singleShot(0, &app, [&app] { runAll(app); });
  return app.exec();
}
