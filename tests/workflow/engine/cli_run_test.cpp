/*
 * Starts the command-line program as a child process and checks what its caller can observe: the
 * exit code, the lines on standard output and the text on standard error. The tests pass their
 * arguments through one helper that waits for the process and gathers those three. Code 0 stands
 * for a finished run, 1 for a run that failed and 2 for input refused before a run begins. The
 * last test skips the program and runs the engine in this process, to compare a graph's text
 * before and after.
 */
#include "workflow/engine/execution_engine.h"
#include "workflow/graph/workflow_json.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include "await_task.h"
#include "qstring_print.h"
#include "wait_until.h"

using namespace vantrell;

namespace {

// The macro has to expand to a string literal, because the slash is joined to it at compile time.
QString fixture(const QString& name) { return QStringLiteral(VANTRELL_WORKFLOW_FIXTURES "/") + name; }

QString readFixture(const QString& name) {
  QFile file(fixture(name));
  // ASSERT macros need a function returning void, so a file that does not open is reported here
  // and the caller goes on with empty text.
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
  return QString::fromUtf8(file.readAll());
}

struct CliResult {
  int exitCode = -1;
  QStringList out;  // stdout lines
  QString err;
};

CliResult runCli(const QStringList& args) {
  QProcess cli;
  cli.start(QStringLiteral(VANTRELL_CLI), args);
  // On a timeout the function still returns a result; the QProcess destructor then kills the
  // child.
  EXPECT_TRUE(cli.waitForFinished(test::kHangGuardMs)) << "vantrell-cli did not finish";
  EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
  CliResult r;
  r.exitCode = cli.exitCode();
  // Skipping empty parts drops the piece after the final newline, so last() is a real line. Blank
  // lines the program prints are dropped too, so no test here can notice them.
  r.out = QString::fromUtf8(cli.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  r.err = QString::fromUtf8(cli.readAllStandardError());
  return r;
}

// Ids of the fixtures' nodes.
const QString kWatcher = QStringLiteral("3f1d2c4b-8a7e-4c6d-9b5a-0e1f2a3b4c5d");
const QString kSave = QStringLiteral("5e6f7a8b-9c0d-4e1f-b2a3-c4d5e6f7a8b9");

TEST(CliRunTest, SuccessfulRunPrintsEveryLineAndExitsZero) {
  const CliResult r = runCli({"run", fixture("cli_routes_path.json")});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  // Comparing the whole list checks the order and that nothing else is printed. The path contains
  // .csv, hence TRUE, and starts with /srv, hence case 1.
  EXPECT_EQ(r.out, (QStringList{"🚀 Starte Workflow: Route incoming file 📁",
                                "▶️ Führe aus: [Folder Watcher]",
                                "   -> 📁 FolderWatcher passes on path: /srv/inbox/report.csv",
                                "▶️ Führe aus: [If / Else]",
                                "   -> 🔀 Router: Checking, whether Input 'contains' '.csv' is ...",
                                "   -> 🔀 Router result: TRUE",
                                "▶️ Führe aus: [Switch (Multi-Route)]",
                                "   -> 🔀 Switch: Verifying Input using strategy 'starts_with'...",
                                "   -> 🔀 Matches for Case 1: '/srv'",
                                "✅ Workflow erfolgreich beendet."}));
}

TEST(CliRunTest, PayloadEntriesBecomeTheTriggerPayload) {
  // The value itself holds an equals sign: the entry is split at the first one, leaving
  // /home/me/a=b.txt whole. That path lacks .csv, so the router now answers FALSE.
  const CliResult r = runCli({"run", fixture("cli_routes_path.json"), "--payload", kWatcher + "=/home/me/a=b.txt",
                              "--payload", "unrelated=x"});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("   -> 📁 FolderWatcher passes on path: /home/me/a=b.txt"));
  EXPECT_TRUE(r.out.contains("   -> 🔀 Router result: FALSE"));
}

TEST(CliRunTest, FailedRunsExitOne) {
  {
    const CliResult r = runCli({"run", fixture("cli_save_untaken_branch.json")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out.last(), "ERROR 💥 Schwerer Fehler im Workflow: Exception: Save File Node: No Text at Input Port!");
    // Standard output carries the message, while the id of the node that failed is looked for on
    // standard error.
    EXPECT_TRUE(r.err.contains(kSave)) << r.err.toStdString();
  }
  {
    const CliResult r = runCli({"run", fixture("cli_cycle.json")});
    EXPECT_EQ(r.exitCode, 1);
    // The cycle line has no ERROR in front, yet the exit code is still 1.
    EXPECT_EQ(r.out, (QStringList{"🚀 Starte Workflow: Loop", ExecutionEngine::kCycleLine}));
  }
}

TEST(CliRunTest, UnusableInputExitsTwoWithTheReason) {
  const struct {
    QStringList args;
    const char* reason;
  } cases[] = {
      {{"run", fixture("cli_bad_syntax.json")}, "Invalid JSON: parse error at line 5"},
      {{"run", fixture("cli_bad_edge.json")}, "edges.e1.sourceNodeId must be a string"},
      {{"run", fixture("no_such_file.json")}, "cannot read"},
      {{"run", fixture("cli_cycle.json"), "--payload", "no-equals-sign"}, "--payload needs KEY=VALUE"},
      {{"run"}, "no workflow file given"},
      {{"run", fixture("cli_cycle.json"), "--fast"}, "unknown option: --fast"},
  };
  // Run normally, cli_cycle.json prints two lines and exits 1. Code 2 with no output therefore
  // shows that a bad option is refused before the run starts.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const CliResult r = runCli(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.out.isEmpty());  // nothing ran
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.reason))) << r.err.toStdString();
  }
}

TEST(CliRunTest, VersionStillAnswers) {
  const CliResult r = runCli({"--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, QStringList{QStringLiteral("vantrell-cli " VANTRELL_VERSION)});
}

// Every command answers --help and -h with its usage on standard output.
TEST(CliRunTest, EveryCommandAnswersHelp) {
  for (const char* command : {"run", "generate", "embed", "kb", "automate", "log-burst", "models"}) {
    for (const char* flag : {"--help", "-h"}) {
      SCOPED_TRACE(std::string(command) + " " + flag);
      const CliResult r = runCli({command, flag});
      EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
      // Must stop the test here, since first() below needs a non-empty list.
      ASSERT_FALSE(r.out.isEmpty());
      EXPECT_TRUE(r.out.first().startsWith(QStringLiteral("Usage: vantrell-cli"))) << r.out.first().toStdString();
      EXPECT_TRUE(r.out.join('\n').contains(QLatin1String(command))) << r.out.join('\n').toStdString();
      EXPECT_EQ(r.err, QString());
    }
  }
}

// A run only reads its graph: exporting it again afterwards gives the same bytes.
TEST(CliRunTest, ExportedWorkflowsReExportByteIdenticalAfterARun) {
  for (const char* name : {"cli_routes_path.json", "cli_save_untaken_branch.json", "cli_cycle.json"}) {
    SCOPED_TRACE(name);
    const QString exported = readFixture(QString::fromUtf8(name));
    auto engine = std::make_shared<ExecutionEngine>(parseWorkflowJson(exported), RunOptions{});
    test::awaitTask(engine->execute());
    // Holds only while the fixtures are stored exactly as the exporter writes them, indentation
    // included. Two of the three runs fail, so failed runs are covered too.
    EXPECT_EQ(toJsonText(engine->graph(), kExportJsonIndent), exported);
  }
}

}  // namespace
