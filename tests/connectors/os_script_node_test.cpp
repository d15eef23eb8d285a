/*
 * Runs the OS script node with small Python scripts and checks the arguments they receive, the
 * output handed on, the wrapped error texts and the lifetime of the process. Two tables of cases
 * call runOsScript through runNode. The last test builds graphs in which a text node feeds the
 * script node and gives them to the command line runner; there a file with the script's process id
 * tells the test when the script is up, and /proc tells it when the script has ended.
 */
#include "connector_test_support.h"

#include "workflow/graph/node_types.h"
#include "workflow/graph/workflow_json.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include "engine_test_support.h"
#include "test_env.h"
#include "wait_until.h"

#include <csignal>

using namespace vantrell;
using namespace vantrell::test;

namespace {

// The QFile closes as it goes out of scope, so the text is on disk before the caller gets the path
// and starts the script. A failed open is reported with EXPECT, since ASSERT cannot be used in a
// function that returns a value.
QString writeScript(const QString& name, const QByteArray& text) {
  const QString path = freshDir() + u'/' + name;
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
  return path;
}

// Prints its own argument list (without the interpreter) as JSON.
const QByteArray kArgsScript = "import json, sys\nprint('  ' + json.dumps(sys.argv) + '  ')\n";

TEST(OsScriptNodeTest, StartsTheProgramWithTheScriptAndTheInputAsArguments) {
  const QString script = writeScript(QStringLiteral("args.py"), kArgsScript);
  const std::string s = script.toStdString();
  struct Case {
    QString name;
    std::optional<Json> input;
    // What Python sees in sys.argv: the script path, then the input if there is one. An empty
    // input adds no argument, and the number 42 arrives as the text "42".
    Json expectedArgs;
  };
  // Shell syntax reaches the program untouched: there is no shell.
  const QString tricky = QStringLiteral("two words; $(echo no) `x` \"q\" 'a' * | > ü");
  const QList<Case> cases{
      {"input", Json("hello"), Json::array({s, "hello"})},
      {"input with shell syntax", Json(tricky.toStdString()), Json::array({s, tricky.toStdString()})},
      {"empty input", Json(""), Json::array({s})},
      {"no input", std::nullopt, Json::array({s})},
      {"number input", Json(42), Json::array({s, "42"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    NodeInputs inputs;
    if (c.input) inputs.insert(QStringLiteral("_in_data"), *c.input);
    // A bare program name is found on the search path.
    const NodeRun r = runNode(node_types::osScript, runOsScript,
                              Json{{"executable", "python3"}, {"script_path", s}}, inputs);
    ASSERT_FALSE(r.error) << r.error->toStdString();
    EXPECT_EQ(Json::parse(r.out("_out_stdout")->toStdString()), c.expectedArgs);  // trimmed output
    // The script pads its output with two spaces on each side. The JSON parser above skips such
    // spaces, so trimming needs a check of its own.
    EXPECT_FALSE(r.out("_out_stdout")->startsWith(u' '));
    // Outputs are keyed by node id plus port suffix; a successful run must not set the error
    // output at all.
    EXPECT_FALSE(r.outputs.contains(r.nodeId + QStringLiteral("_out_stderr")));
    EXPECT_EQ(r.log, (QStringList{"   -> 💻 Executing: python3 " + script, "   -> 💻 Script finished. Exit-Code: 0"}));
  }
}

TEST(OsScriptNodeTest, FailuresCarryTheWrappedMessage) {
  // The script exits with the code given as its input, so input "3" must lead to "Exit 3" in the
  // message. It prints to standard output first, and that partial output must not reach the node's
  // outputs. The spaces and line break around the error text are expected to be trimmed.
  const QString failing = writeScript(QStringLiteral("fail.py"),
                                      "import sys\nprint('partial output')\n"
                                      "sys.stderr.write('  boom: bad input\\n')\nsys.exit(int(sys.argv[1]))\n");
  struct Case {
    QString name;
    Json settings;
    QString input;
    QString error;  // exact, or the start when `exact` is false
    bool exact;
    // The last line logged shows where the run stopped: after the script ended, at the attempt to
    // start it, or, when empty, before anything was logged.
    QString lastLog;
  };
  const std::string f = failing.toStdString();
  const QList<Case> cases{
      {"exit 1", Json{{"executable", "python3"}, {"script_path", f}}, "1",
       "Exception: Error during start of the OS Process: Exception: OS Script Error (Exit 1): boom: bad input", true,
       "   -> 💻 Script finished. Exit-Code: 1"},
      {"exit 3", Json{{"executable", "/usr/bin/python3"}, {"script_path", f}}, "3",
       "Exception: Error during start of the OS Process: Exception: OS Script Error (Exit 3): boom: bad input", true,
       "   -> 💻 Script finished. Exit-Code: 3"},
      {"unknown program", Json{{"executable", "no-such-program-vantrell"}, {"script_path", f}}, "",
       "Exception: Error during start of the OS Process: ", false,
       "   -> 💻 Executing: no-such-program-vantrell " + failing},
      {"empty script path", Json{{"executable", "python3"}, {"script_path", ""}}, "",
       "Exception: OS Script: No Script path provided!", true, ""},
      {"missing script path", Json{{"executable", "python3"}, {"script_path", nullptr}}, "",
       "Exception: OS Script: No Script path provided!", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    const NodeRun r = runNode(node_types::osScript, runOsScript, c.settings,
                              {{QStringLiteral("_in_data"), Json(c.input.toStdString())}});
    ASSERT_TRUE(r.error);
    if (c.exact)
      EXPECT_EQ(*r.error, c.error);
    else
      EXPECT_TRUE(r.error->startsWith(c.error)) << r.error->toStdString();
    // An empty log is mapped to an empty string first, because last() must not be called on an
    // empty list.
    EXPECT_EQ(r.log.isEmpty() ? QString() : r.log.last(), c.lastLog);
    EXPECT_TRUE(r.outputs.isEmpty());
  }
}

// A process that has ended (a zombie waiting for its parent counts as ended).
bool processGone(qint64 pid) {
  // A stat file that cannot be opened is taken to mean that the process no longer exists.
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray text = stat.readAll();
  // The program name stands in parentheses and may itself contain spaces or ")", so the search
  // runs from the end. In "4711 (python3) Z 1" the last ")" is at 13, and the state letter is two
  // further on, at 15. Text without a ")" counts as still running.
  const qsizetype close = text.lastIndexOf(')');
  return close >= 0 && text.mid(close + 2, 1) == "Z";
}

// The headless runner runs the connector nodes; a script still running when
// the runner is killed is killed with it.
TEST(OsScriptNodeTest, TheCommandLineRunnerRunsScriptsAndTakesThemDownWithIt) {
  const QString args = writeScript(QStringLiteral("args.py"), kArgsScript);
  {
    GraphBuilder b(QStringLiteral("Script flow"));
    const QString text = b.add(node_types::textInput, Json{{"text", "from the flow"}});
    const QString script = b.add(node_types::osScript, Json{{"executable", "python3"}, {"script_path", args.toStdString()}});
    b.connect(text, QStringLiteral("_out_text"), script, QStringLiteral("_in_data"));
    const CliRun r = runCli(b.graph());
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("   -> 💻 Script finished. Exit-Code: 0\n")) << r.out.toStdString();
    // The closing message must be the very last output, so nothing may be printed after it.
    EXPECT_TRUE(r.out.endsWith("✅ Workflow erfolgreich beendet.\n")) << r.out.toStdString();
  }

  const QString pidFile = freshDir() + QStringLiteral("/script.pid");
  // The id is written under a temporary name and then renamed, which makes the finished file
  // appear in one step. Were it written in place, the test could find the file while it is still
  // empty and read 0 as the id.
  const QString sleeper = writeScript(QStringLiteral("sleep.py"),
                                      "import os, sys, time\nopen(sys.argv[1] + '.tmp', 'w').write(str(os.getpid()))\n"
                                      "os.rename(sys.argv[1] + '.tmp', sys.argv[1])\ntime.sleep(3600)\n");
  GraphBuilder b(QStringLiteral("Long script"));
  const QString text = b.add(node_types::textInput, Json{{"text", pidFile.toStdString()}});
  const QString script = b.add(node_types::osScript, Json{{"executable", "python3"}, {"script_path", sleeper.toStdString()}});
  b.connect(text, QStringLiteral("_out_text"), script, QStringLiteral("_in_data"));
  QProcess cli;
  // Started directly and not through runCli, because the test needs the runner's process id while
  // the runner is still at work.
  cli.start(QStringLiteral(VANTRELL_CLI), {QStringLiteral("run"), saveWorkflow(b.graph())});
  ASSERT_TRUE(cli.waitForStarted(test::kHangGuardMs));
  // Waits for another process, which has nothing to tell us by: polls, with
  // the hang guard (the script sleeps far longer than that, so it cannot end
  // by itself while the test waits for it to be ended).
  ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(pidFile); })) << cli.readAllStandardOutput().toStdString();
  const qint64 pid = readBytes(pidFile).toLongLong();
  // toLongLong gives 0 for text that is not a number, and kill with 0 would signal the test's own
  // process group.
  ASSERT_GT(pid, 0);
  // Shows that the script was alive before the runner was killed, so its end below can be put down
  // to that.
  EXPECT_FALSE(processGone(pid));
  ::kill(static_cast<pid_t>(cli.processId()), SIGKILL);
  ASSERT_TRUE(cli.waitForFinished(test::kHangGuardMs));
  // SIGKILL gives the runner no chance to clean up, so the script has to end without any help from
  // it.
  EXPECT_TRUE(test::waitUntil([&] { return processGone(pid); }));
  // Keeps a failed check from leaving the script asleep for up to an hour.
  if (!processGone(pid)) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

}  // namespace
