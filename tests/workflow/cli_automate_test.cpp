// `vantrell-cli automate` on the app's own store and settings: arms the
// active workflows, prints and stores every run, ends cleanly on SIGTERM.

#include "automation_test_support.h"

#include "qstring_print.h"
#include "wait_until.h"

#include "settings/settings_notifier.h"
#include "settings/settings_state.h"
#include "workflow/graph/node_types.h"

#include <QFile>
#include <QProcess>

#include <csignal>

#include <gtest/gtest.h>

using namespace vantrell;
using test::GraphBuilder;

namespace {

// Writes the graph as one active row (the `true` field) and waits for both the write and the
// close, so the row is on disk and this process has let go of the database before a CLI process
// opens the same file.
void storeActive(const WorkflowGraph& graph) {
  auto db = std::make_shared<AppDatabase>();  // the app's file in the documents folder
  test::awaitTask(db->saveWorkflow(SavedWorkflow{graph.id, graph.name, toJsonText(graph), true,
                                                 QDateTime::currentDateTime()}));
  test::awaitTask(db->close());
}

// An empty path stands for "no model chosen". The flush has to come before the return, because the
// next reader of these settings is a separate process that sees only what has reached the file.
void chooseModel(const QString& path) {
  PreferencesStore store(PreferencesStore::defaultPath());
  store.setString(settings_keys::modelPath, path);
  store.setInt(settings_keys::contextWindow, 256);
  store.flush();
}

// Reads the process's output until a line contains `text` (or the process
// ends, or the hang guard runs out).
bool waitForLine(QProcess& cli, QString& seen, const QString& text) {
  // One deadline spans the whole wait, while each read blocks for at most 200 ms, so the end of
  // the process and the deadline are noticed even when no output comes.
  QDeadlineTimer deadline(test::kHangGuardMs);
  while (!seen.contains(text) && !deadline.hasExpired()) {
    cli.waitForReadyRead(200);
    seen += QString::fromUtf8(cli.readAllStandardOutput());
    // Checked after the read, so the last output of a process that has just ended is still added
    // to `seen`.
    if (cli.state() == QProcess::NotRunning) break;
  }
  // `seen` keeps the output of earlier calls as well: text that was printed before returns true at
  // once, without waiting for a new occurrence.
  return seen.contains(text);
}

TEST(CliAutomateTest, WithoutAModelItSaysSoAndEnds) {
  chooseModel(QString());
  QProcess cli;
  cli.start(QStringLiteral(VANTRELL_CLI), {"automate"});
  ASSERT_TRUE(cli.waitForFinished(test::kHangGuardMs));
  // A missing model ends the process with 1; the code 2 is what a second runner on the same store
  // gets.
  EXPECT_EQ(cli.exitCode(), 1);
  EXPECT_EQ(QString::fromUtf8(cli.readAllStandardError()),
            "vantrell-cli: the language model could not be loaded: Exception: Please select a model in the settings.\n");
}

TEST(CliAutomateTest, RunsTriggeredWorkflowsUntilTerminated) {
  chooseModel(QStringLiteral(VANTRELL_TINY_MARKER_PATH));
  const QString inbox = test::freshDir("cli-inbox");
  GraphBuilder b("Headless inbox");
  b.add(node_types::folderWatcher, {{"path", inbox.toStdString()}});
  WorkflowGraph graph = b.graph();
  // The log lines on stdout start with the workflow id, and the stored rows carry it too, so both
  // checks below compare against this fresh id.
  graph.id = newUuid();
  storeActive(graph);

  QProcess cli;
  cli.start(QStringLiteral(VANTRELL_CLI), {"automate"});
  QString seen;
  ASSERT_TRUE(waitForLine(cli, seen, "1 trigger(s) armed")) << seen.toStdString()
                                                             << cli.readAllStandardError().toStdString();
  // The temporary QFile creates an empty file and closes it at the end of the statement. It comes
  // after the armed line, so the watcher is already listening when the file appears.
  QFile(inbox + "/invoice.pdf").open(QIODevice::WriteOnly);
  ASSERT_TRUE(waitForLine(cli, seen, ExecutionEngine::kSuccessLine)) << seen.toStdString();
  EXPECT_TRUE(seen.contains(graph.id + " " + "   -> 📁 FolderWatcher passes on path: " + inbox + "/invoice.pdf"))
      << seen.toStdString();

  ::kill(pid_t(cli.processId()), SIGTERM);
  ASSERT_TRUE(cli.waitForFinished(test::kHangGuardMs));
  // QProcess reports a process that dies from a signal as CrashExit, so NormalExit shows that
  // SIGTERM was handled and led to an orderly exit.
  EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(cli.exitCode(), 0);

  // Every line is in the app's run log.
  auto db = std::make_shared<AppDatabase>();
  // Read after the process has ended, when nothing is left to be written by it.
  const QList<ExecutionLog> rows = test::awaitTask(db->getAllLogs());
  // The count covers the whole log table, so it holds only while the store has no rows of other
  // runs. A second run would add a start and a success line of its own and break it.
  ASSERT_EQ(rows.size(), 4);
  EXPECT_EQ(rows.first().message, "🚀 Starte Workflow: Headless inbox");
  EXPECT_EQ(rows.last().message, ExecutionEngine::kSuccessLine);
  EXPECT_EQ(rows.last().workflowId, graph.id);
}

// With an inference server chosen in the settings, the automation's agent
// nodes are answered by it: no model file is needed.
TEST(CliAutomateTest, AnInferenceServerChosenInTheSettingsAnswersTheAgentNodes) {
  // With no model file chosen, the agent's answer can come only from the server set up below.
  chooseModel(QString());
  QFile portFile(QStringLiteral(VANTRELL_SERVER_STATE "/inference/port"));
  ASSERT_TRUE(portFile.open(QIODevice::ReadOnly)) << "the scripted server runs";
  {
    // The settings are written through the same notifier class the rest of the program uses, and
    // flushed before the block ends, because the CLI process reads them from the file.
    auto store = std::make_shared<PreferencesStore>(PreferencesStore::defaultPath());
    SettingsNotifier settings(store);
    settings.setLanguageEngine(
        {.useServer = true,
         .baseUrl = QStringLiteral("http://127.0.0.1:%1/ok/v1").arg(QString::fromUtf8(portFile.readAll()).trimmed()),
         .model = "tiny-one"});
    store->flush();
  }
  const QString inbox = test::freshDir("cli-server-inbox");
  const QString answer = test::freshDir() + "/answer.txt";
  GraphBuilder b("Headless agent");
  const QString watch = b.add(node_types::folderWatcher, {{"path", inbox.toStdString()}});
  const QString agent = b.add(node_types::llmAgent);
  const QString save = b.add(node_types::saveFile, {{"path", answer.toStdString()}});
  // The path of the new file becomes the agent's user input, and the agent's text becomes the
  // content of answer.txt, so that file shows what the server replied.
  b.connect(watch, "_out_path", agent, "_in_usr").connect(agent, "_out_txt", save, "_in_txt");
  WorkflowGraph graph = b.graph();
  graph.id = newUuid();
  storeActive(graph);

  QProcess cli;
  cli.start(QStringLiteral(VANTRELL_CLI), {"automate"});
  QString seen;
  ASSERT_TRUE(waitForLine(cli, seen, "1 trigger(s) armed")) << seen.toStdString()
                                                             << cli.readAllStandardError().toStdString();
  QFile(inbox + "/ticket.txt").open(QIODevice::WriteOnly);
  ASSERT_TRUE(waitForLine(cli, seen, ExecutionEngine::kSuccessLine)) << seen.toStdString();
  ::kill(pid_t(cli.processId()), SIGTERM);
  ASSERT_TRUE(cli.waitForFinished(test::kHangGuardMs));
  EXPECT_EQ(cli.exitCode(), 0);
  QFile written(answer);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(written.readAll()), "Hello world");

  // Puts the default engine choice back. The settings file outlives this test, and a test that
  // relies on a model file would otherwise still find the server selected.
  auto store = std::make_shared<PreferencesStore>(PreferencesStore::defaultPath());
  SettingsNotifier(store).setLanguageEngine({});
  store->flush();
}

// A started `vantrell-cli automate`, ended by SIGTERM unless the test ends it.
struct Runner {
  Runner() {
    cli.start(QStringLiteral(VANTRELL_CLI), {"automate"});
    cli.waitForStarted(test::kHangGuardMs);
  }
  // A failed ASSERT leaves the test by returning, which runs this destructor, so the child process
  // does not outlive its test. After terminate() or a kill that was waited for, there is nothing
  // left to do.
  ~Runner() {
    if (cli.state() == QProcess::NotRunning) return;
    ::kill(pid_t(cli.processId()), SIGTERM);
    cli.waitForFinished(test::kHangGuardMs);
  }
  bool waitFor(const QString& text) { return waitForLine(cli, seen, text); }
  int successes() const { return int(seen.count(ExecutionEngine::kSuccessLine)); }
  // Waits for a total since the process started, not for further successes: the restart test asks
  // for 1 after the first trigger and for 2 after the second. waitFor() would not do here, since
  // it returns at once when the line has been seen before.
  bool waitForSuccesses(int n) {
    QDeadlineTimer deadline(test::kHangGuardMs);
    while (successes() < n && !deadline.hasExpired() && cli.state() != QProcess::NotRunning) {
      cli.waitForReadyRead(200);
      seen += QString::fromUtf8(cli.readAllStandardOutput());
    }
    return successes() >= n;
  }
  void terminate() {
    ::kill(pid_t(cli.processId()), SIGTERM);
    ASSERT_TRUE(cli.waitForFinished(test::kHangGuardMs));
    EXPECT_EQ(cli.exitCode(), 0);
  }
  QProcess cli;
  QString seen;
};

// Asks through a process of its own, so the answer comes from what is stored, not from this test's
// memory. EXPECT is used because ASSERT cannot be used in a function that returns a value.
QString status() {
  QProcess cli;
  cli.start(QStringLiteral(VANTRELL_CLI), {"automate", "--status"});
  EXPECT_TRUE(cli.waitForFinished(test::kHangGuardMs));
  EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
  return QString::fromUtf8(cli.readAllStandardOutput());
}

QString contentOf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(CliAutomateTest, ARestartArmsTheStoredWorkflowsAgainAndTheStatusCountsEveryRun) {
  chooseModel(QStringLiteral(VANTRELL_TINY_MARKER_PATH));
  const QString inbox = test::freshDir("cli-restart-inbox");
  const QString settings = test::freshDir("cli-restart-settings") + "/config.txt";
  const QString out = test::freshDir("cli-restart-out");
  // A folder watcher and a file watcher, each writing the path it saw.
  const auto writer = [&](const QString& name, const QString& type, const QString& path, const QString& target) {
    GraphBuilder b(name);
    const QString trigger = b.add(type, {{"path", path.toStdString()}});
    const QString save = b.add(node_types::saveFile, {{"path", target.toStdString()}});
    b.connect(trigger, "_out_path", save, "_in_txt");
    WorkflowGraph graph = b.graph();
    graph.id = newUuid();
    storeActive(graph);
    return graph.id;
  };
  writer("Inbox copier", node_types::folderWatcher, inbox, out + "/inbox-seen.txt");
  writer("Settings watcher", node_types::fileWatcher, settings, out + "/settings-seen.txt");
  // There before the first start: each start sees one change of it (a new
  // file is reported as created and again as written).
  QFile(settings).open(QIODevice::WriteOnly);

  // Each pass starts a new process with an empty `seen`, so the success counts begin at zero again
  // while the figures in the store carry on.
  for (const char* name : {"first.txt", "second.txt"}) {
    SCOPED_TRACE(name);
    Runner runner;
    ASSERT_TRUE(runner.waitFor("2 trigger(s) armed")) << runner.seen.toStdString();
    QFile(inbox + "/" + name).open(QIODevice::WriteOnly);
    // The folder's run has to finish before the settings file changes; only then does the second
    // success belong to the file watcher.
    ASSERT_TRUE(runner.waitForSuccesses(1)) << runner.seen.toStdString();
    EXPECT_EQ(contentOf(out + "/inbox-seen.txt"), inbox + "/" + name);
    {
      // The inner scope closes the file, which pushes the buffered bytes to disk before the wait
      // for the watcher begins.
      QFile config(settings);
      ASSERT_TRUE(config.open(QIODevice::WriteOnly));
      config.write(name);
    }
    ASSERT_TRUE(runner.waitForSuccesses(2)) << runner.seen.toStdString();
    EXPECT_EQ(contentOf(out + "/settings-seen.txt"), settings);
    runner.terminate();
  }

  const QStringList lines = status().split('\n', Qt::SkipEmptyParts);
  // One notice, one header and one line for each of the two triggers; SkipEmptyParts drops the
  // empty piece after the last newline.
  ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
  EXPECT_EQ(lines[0], "Automation is not running; the figures are those of its last run.");
  EXPECT_EQ(lines[1], "WORKFLOW\tNODE\tKIND\tARMED SINCE\tLAST FIRED\tRUNS\tLAST ERROR");
  // By workflow name: the inbox first. Each trigger started two runs, one per start.
  EXPECT_TRUE(lines[2].startsWith("Inbox copier (")) << lines[2].toStdString();
  EXPECT_TRUE(lines[3].startsWith("Settings watcher (")) << lines[3].toStdString();
  for (const QString& line : lines.mid(2)) {
    // Split without SkipEmptyParts on purpose: an empty LAST ERROR at the end still counts as the
    // seventh cell.
    const QStringList cells = line.split('\t');
    ASSERT_EQ(cells.size(), 7) << line.toStdString();
    EXPECT_EQ(cells[5], "2") << line.toStdString();
    EXPECT_EQ(cells[6], "") << line.toStdString();
    EXPECT_NE(cells[4], "-") << line.toStdString();
  }
  EXPECT_TRUE(lines[2].contains("\tfolder\t"));
  EXPECT_TRUE(lines[3].contains("\tfile\t"));
}

TEST(CliAutomateTest, OneRunnerPerStoreAndAKilledOneLeavesNothingThatBlocks) {
  chooseModel(QStringLiteral(VANTRELL_TINY_MARKER_PATH));
  GraphBuilder b("Watched");
  b.add(node_types::folderWatcher, {{"path", test::freshDir("cli-lock").toStdString()}});
  WorkflowGraph graph = b.graph();
  graph.id = newUuid();
  storeActive(graph);

  Runner first;
  ASSERT_TRUE(first.waitFor("1 trigger(s) armed")) << first.seen.toStdString();
  // Kept in a variable because processId() gives 0 once the process has ended.
  const qint64 pid = first.cli.processId();
  {
    QProcess second;
    second.start(QStringLiteral(VANTRELL_CLI), {"automate"});
    ASSERT_TRUE(second.waitForFinished(test::kHangGuardMs));
    EXPECT_EQ(second.exitCode(), 2);
    EXPECT_EQ(QString::fromUtf8(second.readAllStandardError()),
              "vantrell-cli: Automation is already running in process " + QString::number(pid) + "\n");
  }
  EXPECT_TRUE(status().startsWith("Automation is running in process " + QString::number(pid) + ".\n"));

  ::kill(pid_t(pid), SIGKILL);
  // SIGKILL leaves the process no chance to tidy up, so the status and the third runner must cope
  // with whatever it left behind. The wait also reaps the child, so its pid no longer names a
  // process.
  ASSERT_TRUE(first.cli.waitForFinished(test::kHangGuardMs));
  EXPECT_TRUE(status().startsWith("Automation is not running"));
  Runner third;
  EXPECT_TRUE(third.waitFor("1 trigger(s) armed")) << third.seen.toStdString();
  third.terminate();
}

}  // namespace
