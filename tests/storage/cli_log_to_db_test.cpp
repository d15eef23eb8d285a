#include "storage_test_support.h"

#include "full_disk.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace vantrell;
using namespace vantrell::test;

namespace {

struct CliRun {
  int exitCode = -1;
  QStringList out;
  QString err;
};

CliRun runCli(const QStringList& args,
              const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
  QProcess cli;
  cli.setProcessEnvironment(environment);
  cli.start(QStringLiteral(VANTRELL_CLI), args);  // inherits the isolated HOME unless told
  EXPECT_TRUE(cli.waitForFinished(kHangGuardMs));
  CliRun r;
  r.exitCode = cli.exitCode();
  r.out = QString::fromUtf8(cli.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  r.err = QString::fromUtf8(cli.readAllStandardError());
  return r;
}

QString fixture(const char* name) { return QStringLiteral(VANTRELL_WORKFLOW_FIXTURES "/") + QLatin1String(name); }

struct Row {
  QString workflowId;
  QString message;
  bool isError;
};

// Sets newLast to the id of the last row returned and leaves it untouched when there is none.
// lastId is copied, so a caller may pass the same variable for both.
QList<Row> rowsAfter(qint64 lastId, qint64* newLast) {
  SQLite::Database db = rawConnection(AppDatabase::defaultPath());
  SQLite::Statement q(db, "SELECT id, workflow_id, message, is_error FROM execution_logs WHERE id > ? ORDER BY id");
  q.bind(1, static_cast<int64_t>(lastId));
  QList<Row> rows;
  while (q.executeStep()) {
    *newLast = q.getColumn(0).getInt64();
    rows.append({QString::fromStdString(q.getColumn(1).getString()), QString::fromStdString(q.getColumn(2).getString()),
                 q.getColumn(3).getInt() != 0});
  }
  return rows;
}

}  // namespace

// Every line the runner prints lands in the app's run log, in the forms the
// app's own run callers use, and is on disk when the runner has exited.
TEST(CliLogToDb, RunLinesGoToTheRunLogBeforeTheRunnerExits) {
  // The -wal and -shm files belong to the database, so a leftover one must not stay beside a newly
  // created file.
  for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(AppDatabase::defaultPath() + QLatin1String(suffix));
  const QString routes = QStringLiteral("0d9c8b7a-6f5e-4d3c-a2b1-0f9e8d7c6b5a");

  struct Case {
    const char* what;
    QStringList args;
    int exitCode;
    bool triggered;
  };
  const std::vector<Case> cases = {
      {"successful run by hand", {"run", fixture("cli_routes_path.json"), "--log-to-db"}, 0, false},
      {"failing run by hand", {"run", fixture("cli_save_untaken_branch.json"), "--log-to-db"}, 1, false},
      {"failing triggered run", {"run", "--log-to-db", fixture("cli_save_untaken_branch.json"), "--payload", "x=y"}, 1,
       true},
  };
  qint64 last = 0;
  for (const Case& c : cases) {
    const CliRun run = runCli(c.args);
    ASSERT_EQ(run.exitCode, c.exitCode) << c.what << ": " << run.err.toStdString();
    const QList<Row> rows = rowsAfter(last, &last);

    // Printed lines, turned into the rows the app would store for them.
    QList<Row> expected;
    // The expected ids stay empty, since workflow ids are checked separately. "ERROR boom" becomes
    // "ERROR in Node SYSTEM: boom", as mid(6) cuts off "ERROR " with its space.
    for (const QString& line : run.out) {
      if (line.startsWith(QStringLiteral("ERROR ")))
        expected.append({{}, QStringLiteral("ERROR in Node SYSTEM: ") + line.mid(6), true});
      else
        expected.append({{}, line, false});
    }
    // A triggered run also names the failing node (printed on stderr).
    if (c.triggered) {
      const QString marker = QStringLiteral("vantrell-cli: node ");
      const qsizetype at = run.err.indexOf(marker);
      ASSERT_GE(at, 0) << run.err.toStdString();
      QString rest = run.err.mid(at + marker.size()).section(QLatin1Char('\n'), 0, 0);
      // From "n1 failed: no file" this takes n1 and the next line takes "no file". That second
      // call keeps everything after the first separator, so a text that contains it again stays
      // whole.
      const QString nodeId = rest.section(QStringLiteral(" failed: "), 0, 0);
      const QString text = rest.section(QStringLiteral(" failed: "), 1);
      // The node's row is expected just before the last one, the row made from the final printed
      // line.
      expected.insert(expected.size() - 1, {{}, QStringLiteral("ERROR in Node ") + nodeId + QStringLiteral(": ") + text, true});
    }

    ASSERT_EQ(rows.size(), expected.size()) << c.what;
    for (qsizetype i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].message, expected[i].message) << c.what << " row " << i;
      EXPECT_EQ(rows[i].isError, expected[i].isError) << c.what << " row " << i;
      EXPECT_EQ(rows[i].workflowId, rows[0].workflowId) << c.what;
    }
    if (c.args.contains(fixture("cli_routes_path.json"))) {
      EXPECT_EQ(rows[0].workflowId, routes);
    }
  }
}

// log-burst writes exactly the rows it names, in order, and refuses counts
// and options it cannot use before it touches the run log.
TEST(CliLogToDb, LogBurstWritesItsNumberedRowsAndRefusesBadArguments) {
  for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(AppDatabase::defaultPath() + QLatin1String(suffix));
  const CliRun burst = runCli({"log-burst", "7", "--batch", "3", "--workflow-id", "diag"});
  ASSERT_EQ(burst.exitCode, 0) << burst.err.toStdString();
  // After the start line come running totals: batches of 3 out of 7 end at 3, 6 and, with the
  // short last batch, 7.
  EXPECT_EQ(burst.out, (QStringList{"started", "3", "6", "7"}));
  qint64 last = 0;
  const QList<Row> rows = rowsAfter(0, &last);
  ASSERT_EQ(rows.size(), 7);
  for (qsizetype i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].workflowId, QStringLiteral("diag"));
    // Rows are numbered from 0, so the last one says row 6 of 7.
    EXPECT_EQ(rows[i].message, QStringLiteral("log-burst row %1 of 7").arg(i));
    EXPECT_FALSE(rows[i].isError);
  }

  struct Case {
    QStringList args;
    const char* err;
  };
  const std::vector<Case> refused = {
      {{"log-burst"}, "vantrell-cli: log-burst takes one COUNT\n"},
      {{"log-burst", "0"}, "vantrell-cli: COUNT needs a positive whole number\n"},
      {{"log-burst", "ten"}, "vantrell-cli: COUNT needs a positive whole number\n"},
      {{"log-burst", "5", "--batch", "-1"}, "vantrell-cli: --batch needs a positive whole number\n"},
      {{"log-burst", "5", "--rows", "2"}, "vantrell-cli: unknown option: --rows\n"},
  };
  for (const Case& c : refused) {
    const CliRun r = runCli(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.args.join(' ').toStdString();
    EXPECT_TRUE(r.err.startsWith(QString::fromUtf8(c.err))) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
  }
  EXPECT_EQ(rowsAfter(last, &last).size(), 0);
}

// The run log the user asked for is part of what the command does: when its
// lines cannot be stored (here the documents folder, and so the store, is on
// a full disk) a run that succeeded ends with a status that says so, its
// lines still printed; a failed run stays a failed run.
TEST(CliLogToDb, ARunLogLostToAFullDiskEndsWithItsOwnStatus) {
  const struct {
    const char* what;
    const char* workflow;
    bool storeMadeBefore;
    int exitCode;
    const char* lastLine;
  } cases[] = {
      {"successful run, the store made before", "cli_routes_path.json", true, 3, "✅ Workflow erfolgreich beendet."},
      {"successful run, no store yet", "cli_routes_path.json", false, 3, "✅ Workflow erfolgreich beendet."},
      {"failing run", "cli_save_untaken_branch.json", true, 1,
       "ERROR 💥 Schwerer Fehler im Workflow: Exception: Save File Node: No Text at Input Port!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FullDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << disk.refusal().toStdString();
    // The runner's documents folder, and its store, on the disk.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), disk.folder(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), freshDir(QStringLiteral("config")));
    disk.folder(QStringLiteral("home/Documents"));
    const QStringList args = {"run", fixture(c.workflow), "--log-to-db"};
    if (c.storeMadeBefore) {
      const CliRun first = runCli(args, environment);
      ASSERT_EQ(first.exitCode, c.exitCode == 3 ? 0 : c.exitCode) << first.err.toStdString();
      ASSERT_TRUE(QFile::exists(disk.path() + QStringLiteral("/home/Documents/vantrell_studio.sqlite")));
    }
    ASSERT_TRUE(disk.fill());

    const CliRun run = runCli(args, environment);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    ASSERT_FALSE(run.out.isEmpty());
    EXPECT_EQ(run.out.last(), QString::fromUtf8(c.lastLine));
    EXPECT_TRUE(run.err.contains(QStringLiteral("could not be written: No space left on device")))
        << run.err.toStdString();
  }
}
