/*
 * Writes a chosen number of numbered rows to the run log in batches and reports how far it has
 * come. The rows go through LogService without waiting; the flush after each batch is what lets
 * the printed count stand for rows on disk. Since such writes cannot throw to their caller, a
 * signal from the database fills one failure text, which the loop, the output and the exit status
 * all depend on.
 */
#include "log_burst_command.h"

#include "command_line.h"

#include "core/app_error.h"
#include "storage/app_database.h"
#include "workflow/runlog/log_service.h"

#include <QObject>
#include <QTextStream>

#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include <qcoro/qcorotask.h>

namespace vantrell::cli {

const char kLogBurstUsage[] =
    "Usage: vantrell-cli log-burst COUNT [--workflow-id ID] [--batch N] [--hold-after-first]\n"
    "\n"
    "Writes COUNT rows \"log-burst row K of COUNT\" (K from 0) to the application's\n"
    "run log, as fire-and-forget inserts like a run's lines, N (default 500) at a\n"
    "time. Prints \"started\" once the run log is open, then after each batch the\n"
    "number of rows known to be on disk. The rows carry the workflow id ID\n"
    "(default \"log-burst\"). With --hold-after-first it waits, after reporting\n"
    "its first batch, for a line on standard input before writing the rest, so\n"
    "that another writer can be started in between. A diagnostic: for a large\n"
    "log on the dashboard, and for checking the store with other writers or an\n"
    "interrupted writer.\n"
    "Exit status: 0 all rows written, 1 a write failed, 2 bad arguments.\n";

namespace {

struct LogBurst {
  qint64 count = 0;
  int batch = 500;
  QString workflowId = QStringLiteral("log-burst");
  bool holdAfterFirst = false;
  bool help = false;
};

// Shared by COUNT and --batch; what is the name put at the front of the error message.
qint64 positiveNumber(const QString& text, const QString& what) {
  bool ok = false;
  const qint64 n = text.toLongLong(&ok);
  if (!ok || n <= 0) throw AppError(what + QStringLiteral(" needs a positive whole number"));
  return n;
}

LogBurst parse(const QStringList& args) {
  const QCommandLineOption workflowId(QStringLiteral("workflow-id"), QString(), QStringLiteral("ID"));
  const QCommandLineOption batch(QStringLiteral("batch"), QString(), QStringLiteral("N"));
  const QCommandLineOption hold(QStringLiteral("hold-after-first"));
  const QCommandLineOption help(QStringLiteral("help"));
  QCommandLineParser parser;
  readArguments(parser, {workflowId, batch, hold, help}, args);
  LogBurst b;
  // Checked before COUNT, so asking for help does not require one.
  if (parser.isSet(help)) {
    b.help = true;
    return b;
  }
  const QStringList counts = parser.positionalArguments();
  if (counts.size() != 1) throw AppError(QStringLiteral("log-burst takes one COUNT"));
  b.count = positiveNumber(counts.first(), QStringLiteral("COUNT"));
  // Parsed as 64 bits and capped at 1048576 before the cast, so a huge value becomes a large batch
  // instead of being cut to some other int.
  if (parser.isSet(batch)) b.batch = int(qMin<qint64>(positiveNumber(parser.value(batch), QStringLiteral("--batch")), 1 << 20));
  if (parser.isSet(workflowId)) b.workflowId = parser.value(workflowId);
  b.holdAfterFirst = parser.isSet(hold);
  return b;
}

QCoro::Task<int> burst(LogBurst b) {
  QTextStream out(stdout);
  QTextStream err(stderr);
  auto db = std::make_shared<AppDatabase>();
  LogService log(db);
  // Fire-and-forget rows report their failure only through this signal.
  QString failure;
  QObject::connect(db.get(), &AppDatabase::backgroundWriteFailed, db.get(), [&failure](const QString& text) {
    // Keeps the first message, as one broken write may be followed by many more. A non-empty text
    // also ends the loop.
    if (failure.isEmpty()) failure = text;
  });
  int status = 0;
  try {
    // With no rows queued yet, awaiting this flush shows that the database is usable before
    // started is printed; a script may take that word as its cue.
    auto opening = db->flush();
    co_await std::move(opening);
    out << "started" << Qt::endl;
    const QString total = QString::number(b.count);
    qint64 written = 0;
    while (written < b.count && failure.isEmpty()) {
      // The last batch may be shorter: a COUNT of 1200 with batches of 500 stops at 500, 1000 and
      // 1200, and those are the numbers printed.
      const qint64 end = qMin(b.count, written + b.batch);
      for (; written < end; ++written)
        log.logInfo(b.workflowId, QStringLiteral("log-burst row %1 of %2").arg(written).arg(total));
      auto flushing = log.flush();
      co_await std::move(flushing);
      // The failure signal is queued to this thread; it has arrived by the
      // time the flush that followed the failed write resumes us.
      if (failure.isEmpty()) out << written << Qt::endl;
      // The exchange clears the flag as it reads it, so only the first batch waits. The read
      // blocks the whole thread; end of input releases it just as a line does.
      if (std::exchange(b.holdAfterFirst, false)) {
        // Nothing else runs on this thread meanwhile: the rows are on disk.
        std::string line;
        std::getline(std::cin, line);
      }
    }
    auto closing = db->close();
    co_await std::move(closing);
  } catch (const std::exception& e) {
    // An earlier background failure is kept, since it is likely the cause of this exception.
    if (failure.isEmpty()) failure = errorText(e);
  }
  if (!failure.isEmpty()) {
    err << "vantrell-cli: " << failure << Qt::endl;
    status = 1;
  }
  // Placed after the catch block so that it runs even when a flush or the close threw.
  db->shutdown();
  co_return status;
}

}  // namespace

int logBurstCommand(QCoreApplication& app, const QStringList& args) {
  LogBurst b;
  try {
    b = parse(args);
  } catch (const AppError& e) {
    return badArguments(e.message(), kLogBurstUsage);
  }
  if (b.help) {
    QTextStream(stdout) << kLogBurstUsage;
    return 0;
  }
  return execInLoop(app, [b] { return burst(b); });
}

}  // namespace vantrell::cli
