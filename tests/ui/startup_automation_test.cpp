// The main window arms the stored active workflows as it starts, without
// waiting for an activation to change.

#include "main_window_fixture.h"
#include "wait_until.h"

#include "platform/runner_lock.h"
#include "storage/app_database.h"
#include "workflow/automation/automation_providers.h"
#include "workflow/automation/automation_service.h"
#include "workflow/graph/node_factory.h"
#include "workflow/graph/node_types.h"
#include "workflow/graph/uuid.h"
#include "workflow/graph/workflow_json.h"

#include <unistd.h>

#include <gtest/gtest.h>

using namespace vantrell;

// Saves one active workflow with a folder watcher on a fresh inbox, closes that database, and only
// then builds the main window. It passes once the automation service in the window's container
// reports exactly one armed watch key and the runner lock names this process. The test changes no
// activation after the start, so the key has to come from the stored workflow.
TEST(StartupAutomationTest, TheMainWindowArmsEveryActiveWorkflowAtStart) {
  const QString inbox = test::freshDir("startup-inbox");
  {
    WorkflowGraph graph;
    graph.id = newUuid();
    graph.name = QStringLiteral("Armed at start");
    WorkflowNode watcher = NodeFactory::createNode(NodePosition{0, 0}, node_types::folderWatcher);
    watcher.data["path"] = inbox.toStdString();
    graph.nodes.insert(watcher.id, watcher);
    AppDatabase db;
    test::awaitTask(db.saveWorkflow(
        SavedWorkflow{graph.id, graph.name, toJsonText(graph), true, QDateTime::currentDateTime()}));
    test::awaitTask(db.close());
  }

  test::MainWindowFixture fixture(/*onboardingDone=*/true);
  ASSERT_TRUE(test::waitUntil([&] {
    // The service may not exist on the first polls, so a null peek means keep waiting, not a
    // failure.
    auto service = fixture.container().peek(automationServiceProvider);
    return service && service->armedWatchKeys().size() == 1;
  }));
  // This process is the store's runner now.
  EXPECT_EQ(RunnerLock::holder(AutomationService::lockPathFor(AppDatabase::defaultPath())),
            std::optional<pid_t>(::getpid()));
}
