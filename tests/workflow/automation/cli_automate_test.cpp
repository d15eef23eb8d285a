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
#include <QRegularExpression>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace vantrell;
using test::GraphBuilder;

namespace {

// The builder's workflow under a new id, stored active in the app's store
// (its file in the documents folder).
WorkflowGraph storeActive(const GraphBuilder& b) {
  WorkflowGraph graph = b.graph();
  // The id is set before the graph is turned into JSON, so the key of the stored row and the id
  // inside its text agree. The returned graph carries it too, which lets a test find this
  // workflow's lines in the output and the log.
  graph.id = newUuid();
  auto db = std::make_shared<AppDatabase>();
  // Both the save and the close are awaited: the CLI is another process that opens the same store,
  // so the row has to be there before a caller starts it.
  test::awaitTask(db->saveWorkflow(SavedWorkflow{graph.id, graph.name, toJsonText(graph), true,
                                                 QDateTime::currentDateTime()}));
  test::awaitTask(db->close());
  return graph;
}

// A workflow of one folder watcher on path, stored active.
WorkflowGraph storeWatcher(const char* name, const QString& path) {
  // A trigger with no node behind it is enough for a full run that ends with the success line.
  GraphBuilder b(name);
  b.add(node_types::folderWatcher, {{"path", path.toStdString()}});
  return storeActive(b);
}

// Writes the settings that the next CLI process reads; an empty path stands for no model chosen.
// The flush comes before the return because the reader is another process and sees only what has
// reached the file.
void chooseModel(const QString& path) {
  PreferencesStore store(PreferencesStore::defaultPath());
  store.setString(settings_keys::modelPath, path);
  store.setInt(settings_keys::contextWindow, 256);
  store.flush();
}

// Reads the process's output until a line contains `text` (or the process
// ends, or the hang guard runs out).
bool waitForLine(QProcess& cli, QString& seen, const QString& text) {
  QDeadlineTimer deadline(test::kHangGuardMs);
  // The text is looked for before any reading, so a line that arrived during an earlier wait is
  // found at once. Waiting for the same text a second time therefore proves nothing new;
  // waitForSuccesses counts instead.
  while (!seen.contains(text) && !deadline.hasExpired()) {
    // The short wait only paces the loop. Its result can be ignored, because the read below takes
    // whatever is there and the state and the deadline are looked at again on each pass.
    cli.waitForReadyRead(200);
    seen += QString::fromUtf8(cli.readAllStandardOutput());
    // Checked after the read, so that the last output of a process that has just ended still
    // counts.
    if (cli.state() == QProcess::NotRunning) break;
  }
  return seen.contains(text);
}

// A started `vantrell-cli automate` (with more arguments and environment
// when given), ended by SIGTERM unless the test ends it.
struct Runner {
  explicit Runner(const QStringList& more = {},
                  const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(VANTRELL_CLI), QStringList{"automate"} + more);
    // A failed start is not reported here: the process is then not running, the first wait gives
    // up after one pass, and the test fails in waitUntilArmed.
    cli.waitForStarted(test::kHangGuardMs);
  }
  ~Runner() {
    // processId() is 0 once the process is gone, and kill() with pid 0 would send the signal to
    // the test's own process group.
    if (cli.state() == QProcess::NotRunning) return;
    ::kill(pid_t(cli.processId()), SIGTERM);
    // The end is waited for because a store takes one runner at a time; one still shutting down
    // could turn away the runner of the next test.
    cli.waitForFinished(test::kHangGuardMs);
  }
  bool waitFor(const QString& text) { return waitForLine(cli, seen, text); }
  // Waits for the line that says the triggers are armed; a failure shows
  // what the runner said on both streams.
  void waitUntilArmed(int triggers) {
    // A fatal assertion leaves only this method, not the test that called it, so callers wrap the
    // call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(waitFor(QStringLiteral("%1 trigger(s) armed").arg(triggers)))
        << seen.toStdString() << cli.readAllStandardError().toStdString();
  }
  int successes() const { return int(seen.count(ExecutionEngine::kSuccessLine)); }
  // n is a total since the process started, not a number of further runs: the restart test asks
  // for 1 after its first event and for 2 after the second.
  bool waitForSuccesses(int n) {
    QDeadlineTimer deadline(test::kHangGuardMs);
    while (successes() < n && !deadline.hasExpired() && cli.state() != QProcess::NotRunning) {
      cli.waitForReadyRead(200);
      seen += QString::fromUtf8(cli.readAllStandardOutput());
    }
    return successes() >= n;
  }
  // Ends it as a service manager does; it must end cleanly.
  void terminate() {
    ::kill(pid_t(cli.processId()), SIGTERM);
    ASSERT_TRUE(cli.waitForFinished(test::kHangGuardMs));
    // A process that died of the signal itself would give CrashExit, so NormalExit shows that the
    // runner handled SIGTERM and left by its own way out.
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(cli.exitCode(), 0);
  }
  QProcess cli;
  // The standard output since the start, appended to by both kinds of wait and never cleared.
  QString seen;
};

TEST(CliAutomateTest, WithoutAModelItSaysSoAndEnds) {
  chooseModel(QString());
  QProcess cli;
  cli.start(QStringLiteral(VANTRELL_CLI), {"automate"});
  ASSERT_TRUE(cli.waitForFinished(test::kHangGuardMs));
  // 1 is the code for a failed start; a runner that finds the store already taken ends with 2.
  EXPECT_EQ(cli.exitCode(), 1);
  EXPECT_EQ(QString::fromUtf8(cli.readAllStandardError()),
            "vantrell-cli: the language model could not be loaded: Exception: Please select a model in the settings.\n");
}

TEST(CliAutomateTest, RunsTriggeredWorkflowsUntilTerminated) {
  chooseModel(QStringLiteral(VANTRELL_TINY_MARKER_PATH));
  const QString inbox = test::freshDir("cli-inbox");
  const WorkflowGraph graph = storeWatcher("Headless inbox", inbox);

  Runner runner;
  ASSERT_NO_FATAL_FAILURE(runner.waitUntilArmed(1));
  // The temporary QFile creates an empty file and closes it at the end of the statement. It comes
  // after the wait for arming, so the watcher is there to see the file appear.
  QFile(inbox + "/invoice.pdf").open(QIODevice::WriteOnly);
  ASSERT_TRUE(runner.waitFor(ExecutionEngine::kSuccessLine)) << runner.seen.toStdString();
  EXPECT_TRUE(
      runner.seen.contains(graph.id + " " + "   -> 📁 FolderWatcher passes on path: " + inbox + "/invoice.pdf"))
      << runner.seen.toStdString();
  // The runner has ended before the log is read, so no row can still be on its way.
  ASSERT_NO_FATAL_FAILURE(runner.terminate());

  // Every line is in the app's run log.
  auto db = std::make_shared<AppDatabase>();
  const QList<ExecutionLog> rows = test::awaitTask(db->getAllLogs());
  // The count is over all rows in the store, not just this workflow's, so a row left by another
  // test would break it.
  ASSERT_EQ(rows.size(), 4);
  EXPECT_EQ(rows.first().message, "🚀 Starte Workflow: Headless inbox");
  EXPECT_EQ(rows.last().message, ExecutionEngine::kSuccessLine);
  EXPECT_EQ(rows.last().workflowId, graph.id);
}

// With an inference server chosen in the settings, the automation's agent
// nodes are answered by it: no model file is needed.
TEST(CliAutomateTest, AnInferenceServerChosenInTheSettingsAnswersTheAgentNodes) {
  chooseModel(QString());
  QFile portFile(QStringLiteral(VANTRELL_SERVER_STATE "/inference/port"));
  ASSERT_TRUE(portFile.open(QIODevice::ReadOnly)) << "the scripted server runs";
  {
    // The block lets go of the settings objects before the runner starts, and the flush puts the
    // choice into the file that the runner reads.
    auto store = std::make_shared<PreferencesStore>(PreferencesStore::defaultPath());
    SettingsNotifier settings(store);
    settings.setLanguageEngine(
        {.useServer = true,
         .baseUrl = QStringLiteral("http://127.0.0.1:%1/ok/v1").arg(QString::fromUtf8(portFile.readAll()).trimmed()),
         .model = "tiny-one"});
    store->flush();
  }
  const QString inbox = test::freshDir("cli-server-inbox");
  // The answer goes outside the watched folder, so that saving it does not start another run.
  const QString answer = test::freshDir() + "/answer.txt";
  GraphBuilder b("Headless agent");
  const QString watch = b.add(node_types::folderWatcher, {{"path", inbox.toStdString()}});
  const QString agent = b.add(node_types::llmAgent);
  const QString save = b.add(node_types::saveFile, {{"path", answer.toStdString()}});
  // The path of the new file becomes the agent's user input, and the agent's text becomes the
  // content of the saved file.
  b.connect(watch, "_out_path", agent, "_in_usr").connect(agent, "_out_txt", save, "_in_txt");
  storeActive(b);

  Runner runner;
  ASSERT_NO_FATAL_FAILURE(runner.waitUntilArmed(1));
  QFile(inbox + "/ticket.txt").open(QIODevice::WriteOnly);
  ASSERT_TRUE(runner.waitFor(ExecutionEngine::kSuccessLine)) << runner.seen.toStdString();
  ASSERT_NO_FATAL_FAILURE(runner.terminate());
  QFile written(answer);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(written.readAll()), "Hello world");

  // The choice lives in the settings file and would outlast this test, so the default is put back
  // for tests that expect a model file to be used.
  auto store = std::make_shared<PreferencesStore>(PreferencesStore::defaultPath());
  SettingsNotifier(store).setLanguageEngine({});
  store->flush();
}

// Asks through a CLI process of its own, which has to end with 0 whether or not a runner is
// active. The checks are EXPECT because a fatal assertion cannot be used in a function that
// returns a value.
QString status() {
  QProcess cli;
  cli.start(QStringLiteral(VANTRELL_CLI), {"automate", "--status"});
  EXPECT_TRUE(cli.waitForFinished(test::kHangGuardMs));
  EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
  return QString::fromUtf8(cli.readAllStandardOutput());
}

// A file that cannot be opened reads as an empty string, so a missing result shows up as a failed
// comparison with the expected path.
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
    return storeActive(b).id;
  };
  writer("Inbox copier", node_types::folderWatcher, inbox, out + "/inbox-seen.txt");
  writer("Settings watcher", node_types::fileWatcher, settings, out + "/settings-seen.txt");
  // There before the first start: each start sees one change of it (a new
  // file is reported as created and again as written).
  QFile(settings).open(QIODevice::WriteOnly);

  // Each pass is a new process and nothing is stored in between, so the second pass can arm its
  // two triggers only from what the store kept.
  for (const char* name : {"first.txt", "second.txt"}) {
    SCOPED_TRACE(name);
    Runner runner;
    ASSERT_NO_FATAL_FAILURE(runner.waitUntilArmed(2));
    QFile(inbox + "/" + name).open(QIODevice::WriteOnly);
    // The inbox run is waited for before the settings file is touched, so the first success
    // belongs to the folder watcher and the second to the file watcher.
    ASSERT_TRUE(runner.waitForSuccesses(1)) << runner.seen.toStdString();
    EXPECT_EQ(contentOf(out + "/inbox-seen.txt"), inbox + "/" + name);
    {
      // QFile buffers what is written; closing it at the end of the block puts the name on disk
      // before the wait begins.
      QFile config(settings);
      ASSERT_TRUE(config.open(QIODevice::WriteOnly));
      config.write(name);
    }
    ASSERT_TRUE(runner.waitForSuccesses(2)) << runner.seen.toStdString();
    EXPECT_EQ(contentOf(out + "/settings-seen.txt"), settings);
    ASSERT_NO_FATAL_FAILURE(runner.terminate());
  }

  // Skipping empty parts drops the piece after the last line end, leaving the state line, the
  // header and one row for each trigger.
  const QStringList lines = status().split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
  EXPECT_EQ(lines[0], "Automation is not running; the figures are those of its last run.");
  EXPECT_EQ(lines[1], "WORKFLOW\tNODE\tKIND\tARMED SINCE\tLAST FIRED\tRUNS\tLAST ERROR");
  // By workflow name: the inbox first. Each trigger started two runs, one per start.
  EXPECT_TRUE(lines[2].startsWith("Inbox copier (")) << lines[2].toStdString();
  EXPECT_TRUE(lines[3].startsWith("Settings watcher (")) << lines[3].toStdString();
  for (const QString& line : lines.mid(2)) {
    // Empty parts are kept here, so a row whose last column, the error, is empty still has seven
    // cells.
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
  storeWatcher("Watched", test::freshDir("cli-lock"));

  Runner first;
  ASSERT_NO_FATAL_FAILURE(first.waitUntilArmed(1));
  // Kept now, because processId() no longer gives it once the process has ended.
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
  // SIGKILL cannot be handled, so the runner gets no chance to tidy up, and both the status and
  // the next runner must cope with what it leaves. The wait also makes QProcess notice the end, so
  // the destructor sends no signal to the old pid.
  ASSERT_TRUE(first.cli.waitForFinished(test::kHangGuardMs));
  EXPECT_TRUE(status().startsWith("Automation is not running"));
  Runner third;
  ASSERT_NO_FATAL_FAILURE(third.waitUntilArmed(1));
  ASSERT_NO_FATAL_FAILURE(third.terminate());
}

// The service manager's end of the notify protocol: a datagram socket whose
// path the started process finds in NOTIFY_SOCKET.
class NotifySocket {
 public:
  NotifySocket() : m_path(test::freshDir("notify") + "/notify") {
    // Non-blocking, so that recv returns at once when the queue is empty and the polling can go
    // on; close-on-exec keeps the socket out of the processes the tests start.
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(m_path);
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    m_bound = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~NotifySocket() {
    if (m_fd >= 0) ::close(m_fd);
  }
  bool bound() const { return m_bound; }
  const QString& path() const { return m_path; }
  // Waits until a message satisfies `wanted`, and returns it (empty when none did).
  template <typename Pred>
  QString waitFor(Pred wanted) {
    QString found;
    // Each poll first empties the socket into m_messages and then searches everything received
    // since the start, in order of arrival. A message that came during an earlier wait is thus
    // still found.
    const bool seen = test::waitUntil([&] {
      char buffer[4096];
      // One recv takes one datagram, so each entry is one whole message; an empty queue gives -1
      // and ends the loop.
      for (ssize_t got; (got = ::recv(m_fd, buffer, sizeof buffer, 0)) > 0;)
        m_messages << QString::fromUtf8(buffer, int(got));
      for (const QString& message : std::as_const(m_messages))
        if (wanted(message)) {
          found = message;
          return true;
        }
      return false;
    });
    return seen ? found : QString();
  }
  QString waitForContaining(const QString& text) {
    return waitFor([&](const QString& message) { return message.contains(text); });
  }
  const QStringList& messages() const { return m_messages; }

 private:
  QString m_path;
  int m_fd = -1;
  bool m_bound = false;
  QStringList m_messages;
};

TEST(CliAutomateTest, AWaitingRunnerTakesOverWhenTheHolderEndsAndTellsTheServiceManager) {
  chooseModel(QStringLiteral(VANTRELL_TINY_MARKER_PATH));
  const QString inbox = test::freshDir("cli-wait-inbox");
  storeWatcher("Waited for", inbox);

  auto holder = std::make_unique<Runner>();
  ASSERT_NO_FATAL_FAILURE(holder->waitUntilArmed(1));
  const QString holderPid = QString::number(holder->cli.processId());

  // Bound before the waiter starts, since a datagram sent to a path where nobody is bound does not
  // arrive.
  NotifySocket manager;
  ASSERT_TRUE(manager.bound()) << manager.path().toStdString();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Only the waiter is given this path, so every message collected here comes from it and not from
  // the holder.
  env.insert("NOTIFY_SOCKET", manager.path());
  Runner waiter({"--wait-for-lock"}, env);
  ASSERT_TRUE(waiter.waitFor("waiting to take it over when it ends"))
      << waiter.seen.toStdString() << waiter.cli.readAllStandardError().toStdString();
  // Compared as a whole: up to now the waiter has printed this one line and armed nothing.
  EXPECT_EQ(waiter.seen, "vantrell-cli: Automation is already running in process " + holderPid +
                             "; waiting to take it over when it ends\n");
  // Ready while it waits: the wait can outlast any start-up timeout.
  EXPECT_EQ(manager.waitForContaining("READY=1"),
            "READY=1\nSTATUS=Waiting: Automation is already running in process " + holderPid);
  EXPECT_TRUE(status().startsWith("Automation is running in process " + holderPid + ".\n"));

  ASSERT_NO_FATAL_FAILURE(holder->terminate());
  // The holder has already ended, so its destructor finds nothing left to signal.
  holder.reset();
  ASSERT_NO_FATAL_FAILURE(waiter.waitUntilArmed(1));
  EXPECT_TRUE(waiter.seen.contains("vantrell-cli: took the automation over\n")) << waiter.seen.toStdString();
  EXPECT_TRUE(
      status().startsWith("Automation is running in process " + QString::number(waiter.cli.processId()) + ".\n"));
  EXPECT_FALSE(manager.waitForContaining("STATUS=1 trigger(s) armed, 0 run(s) started, last fired never").isEmpty())
      << manager.messages().join(" | ").toStdString();

  // It runs the triggers now, and its status line counts the run.
  QFile(inbox + "/taken-over.pdf").open(QIODevice::WriteOnly);
  ASSERT_TRUE(waiter.waitFor(ExecutionEngine::kSuccessLine)) << waiter.seen.toStdString();
  // The anchors make the status the whole message, so a READY=1 sent along with it would not
  // match. The parentheses around the s are escaped because they are literal text.
  static const QRegularExpression counted(
      QStringLiteral(R"(^STATUS=1 trigger\(s\) armed, 1 run\(s\) started, last fired \d{4}-\d\d-\d\d \d\d:\d\d:\d\d$)"));
  EXPECT_FALSE(manager.waitFor([](const QString& m) { return counted.match(m).hasMatch(); }).isEmpty())
      << manager.messages().join(" | ").toStdString();

  ASSERT_NO_FATAL_FAILURE(waiter.terminate());
  // Datagrams already sent stay queued in the socket after the sender has ended, so this one can
  // be read after terminate().
  EXPECT_EQ(manager.waitForContaining("STOPPING=1"), "STOPPING=1");
  // Going from waiting to armed must not announce readiness again, so one READY=1 is expected over
  // the waiter's whole life.
  int ready = 0;
  for (const QString& message : manager.messages()) ready += message.startsWith("READY=1") ? 1 : 0;
  EXPECT_EQ(ready, 1) << manager.messages().join(" | ").toStdString();
}

// With its output on the journal's stream (systemd names that stream in
// JOURNAL_STREAM), every line carries its syslog priority, errors as errors;
// on any other stream the lines stay as they are.
TEST(CliAutomateTest, LinesOnTheJournalStreamCarryTheirPriority) {
  chooseModel(QString());  // the load fails: an error of the program itself
  // The folder "missing" is never created, so its trigger cannot be armed. This gives a second
  // error, about a workflow, beside the one about the model.
  const WorkflowGraph graph = storeWatcher("Missing folder", test::freshDir("cli-journal") + "/missing");

  for (const bool journal : {true, false}) {
    SCOPED_TRACE(journal ? "the journal" : "another stream");
    const QString output = test::freshDir("cli-journal-out") + "/output";
    // The file has to exist before the start, because its device and inode numbers go into the
    // environment of the process.
    QFile(output).open(QIODevice::WriteOnly);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(output).constData(), &st), 0);
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable holds device:inode. The second pass adds one to the inode, say 42 for a file
    // with 41, so the variable is set but names a stream that is not the output.
    env.insert("JOURNAL_STREAM", journal ? QStringLiteral("%1:%2").arg(st.st_dev).arg(st.st_ino)
                                         : QStringLiteral("%1:%2").arg(st.st_dev).arg(st.st_ino + 1));
    cli.setProcessEnvironment(env);
    // Standard error goes into the same file, so error and information lines are checked together.
    cli.setProcessChannelMode(QProcess::MergedChannels);
    cli.setStandardOutputFile(output, QIODevice::Append);
    cli.start(QStringLiteral(VANTRELL_CLI), {"automate"});
    ASSERT_TRUE(cli.waitForFinished(test::kHangGuardMs));
    EXPECT_EQ(cli.exitCode(), 1);

    QFile file(output);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    // In syslog's numbering 3 is an error and 6 is information.
    const QString error = journal ? "<3>" : "";
    const QString info = journal ? "<6>" : "";
    EXPECT_TRUE(lines.contains(info + "vantrell-cli: 0 trigger(s) armed; waiting for events (Ctrl+C ends)"))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(
        error + "vantrell-cli: the language model could not be loaded: Exception: Please select a model in the settings."))
        << lines.join('\n').toStdString();
    int notArmed = 0;
    // The comparison with `journal` works both ways: in the first pass every line must have a
    // priority, in the second none may.
    for (const QString& line : lines) {
      if (line.startsWith(error + graph.id + " ERROR ") && line.contains(AutomationService::kNotArmedPrefix)) ++notArmed;
      static const QRegularExpression prefix(QStringLiteral("^<[0-7]>"));
      // Whatever else reaches the journal (Qt's own messages too) is filed by priority.
      EXPECT_EQ(prefix.match(line).hasMatch(), journal) << line.toStdString();
    }
    EXPECT_EQ(notArmed, 1) << lines.join('\n').toStdString();
  }
}

}  // namespace
