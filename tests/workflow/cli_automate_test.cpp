// `vantrell-cli automate` on the app's own store and settings: arms the
// active workflows, prints and stores every run, ends cleanly on SIGTERM.

#include "automation_test_support.h"

#include "qstring_print.h"

#include "settings/settings_state.h"
#include "workflow/graph/node_types.h"

#include <QFile>
#include <QProcess>

#include <csignal>

#include <gtest/gtest.h>

using namespace vantrell;
using test::GraphBuilder;

namespace {

void storeActive(const WorkflowGraph& graph) {
  auto db = std::make_shared<AppDatabase>();  // the app's file in the documents folder
  test::awaitTask(db->saveWorkflow(SavedWorkflow{graph.id, graph.name, toJsonText(graph), true,
                                                 QDateTime::currentDateTime()}));
  test::awaitTask(db->close());
}

void chooseModel(const QString& path) {
  PreferencesStore store(PreferencesStore::defaultPath());
  store.setString(settings_keys::modelPath, path);
  store.setInt(settings_keys::contextWindow, 256);
  store.flush();
}

// Reads the process's output until a line contains `text` or 60 s have passed.
bool waitForLine(QProcess& cli, QString& seen, const QString& text) {
  QDeadlineTimer deadline(60000);
  while (!seen.contains(text) && !deadline.hasExpired()) {
    cli.waitForReadyRead(200);
    seen += QString::fromUtf8(cli.readAllStandardOutput());
    if (cli.state() == QProcess::NotRunning) break;
  }
  return seen.contains(text);
}

TEST(CliAutomateTest, WithoutAModelItSaysSoAndEnds) {
  chooseModel(QString());
  QProcess cli;
  cli.start(QStringLiteral(VANTRELL_CLI), {"automate"});
  ASSERT_TRUE(cli.waitForFinished(60000));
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
  graph.id = newUuid();
  storeActive(graph);

  QProcess cli;
  cli.start(QStringLiteral(VANTRELL_CLI), {"automate"});
  QString seen;
  ASSERT_TRUE(waitForLine(cli, seen, "1 trigger(s) armed")) << seen.toStdString()
                                                             << cli.readAllStandardError().toStdString();
  QFile(inbox + "/invoice.pdf").open(QIODevice::WriteOnly);
  ASSERT_TRUE(waitForLine(cli, seen, ExecutionEngine::kSuccessLine)) << seen.toStdString();
  EXPECT_TRUE(seen.contains(graph.id + " " + "   -> 📁 FolderWatcher passes on path: " + inbox + "/invoice.pdf"))
      << seen.toStdString();

  ::kill(pid_t(cli.processId()), SIGTERM);
  ASSERT_TRUE(cli.waitForFinished(30000));
  EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(cli.exitCode(), 0);

  // Every line is in the app's run log.
  auto db = std::make_shared<AppDatabase>();
  const QList<ExecutionLog> rows = test::awaitTask(db->getAllLogs());
  ASSERT_EQ(rows.size(), 4);
  EXPECT_EQ(rows.first().message, "🚀 Starte Workflow: Headless inbox");
  EXPECT_EQ(rows.last().message, ExecutionEngine::kSuccessLine);
  EXPECT_EQ(rows.last().workflowId, graph.id);
}

}  // namespace
