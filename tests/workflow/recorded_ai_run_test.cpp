// A recorded run through the LLM agent on the generated model: the record
// holds the prompt the node was given and the answer it passed on.
#include "ai/ai_providers.h"
#include "ai/local_ai_engine.h"
#include "core/service_container.h"
#include "platform/preferences_store.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"
#include "storage/app_database.h"
#include "workflow/engine/execution_engine.h"
#include "workflow/graph/node_types.h"
#include "workflow/runlog/log_service.h"
#include "workflow/runlog/run_log_observer.h"

#include <gtest/gtest.h>

#include "await_task.h"
#include "engine_test_support.h"
#include "qstring_print.h"
#include "test_env.h"

using namespace vantrell;

namespace {

TEST(RecordedAiRunTest, TheRecordHoldsThePromptAndTheAnswerAsTheyPassed) {
  ServiceContainer container;
  // Preset before the first read, so that the settings work on a fresh preferences file and not on
  // the user's own.
  container.preset(settingsPreferencesProvider,
                   std::make_shared<PreferencesStore>(test::freshDir() + "/preferences.ini"));
  auto settings = container.read(settingsProvider);
  // The context size and model path are set before the engine is requested below, so that it comes
  // up with the test's model.
  settings->setContextWindow(256);
  settings->setModelPath(VANTRELL_TINY_LLAMA_PATH);
  const std::shared_ptr<LocalAIEngine> ai = test::awaitTask(container.read(aiEngineProvider)->future());

  auto db = std::make_shared<AppDatabase>(test::freshDir() + "/vantrell_studio.sqlite");
  auto log = std::make_shared<LogService>(db);
  // The text has 17 + 190 * 6 = 1157 characters, and the record must hold it uncut.
  const QString userData = "Cats sleep a lot." + QString(" story").repeated(190);
  test::GraphBuilder b("Summary");
  const QString data = b.add(node_types::textInput, {{"text", userData.toStdString()}});
  const QString llm = b.add(node_types::llmAgent);
  b.connect(data, "_out_text", llm, "_in_usr");
  WorkflowGraph graph = b.graph();
  graph.id = QStringLiteral("wf-ai");

  QString answer;
  RunObserver watch;
  // Generated text is not known beforehand, so the answer is taken from the live node record and
  // later compared with the stored one. The handler refers to local variables, which must outlive
  // the run.
  watch.onNodeRecord = [&](const NodeRecord& r) {
    if (r.node.id == llm && r.outputs && r.outputs->contains(llm + "_out_txt"))
      answer = QString::fromStdString(r.outputs->value(llm + "_out_txt").get<std::string>());
  };
  // The id is made here so that the run can be looked up in the database afterwards.
  const QString runId = RunRecorder::newRunId();
  auto engine = std::make_shared<ExecutionEngine>(
      graph, RunOptions{.aiEngine = ai,
                        .services = &container,
                        .observer = logAndRecordRun(log, RunRecordStart{.runId = runId, .graph = graph}, false,
                                                    std::move(watch))});
  test::awaitTask(engine->execute());

  const std::optional<RecordedRunDetail> detail = test::awaitTask(db->getRun(runId));
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->run.outcome(), QStringLiteral("success")) << detail->run.error.toStdString();
  // Checked before indexing. The agent comes second because it needs the text node's output.
  ASSERT_EQ(detail->nodes.size(), 2);
  const RecordedNode& agent = detail->nodes[1];
  EXPECT_EQ(agent.nodeId, llm);
  ASSERT_EQ(agent.inputs.size(), 1);
  // Values are stored as JSON text, so a plain string is compared in its quoted and escaped form:
  // hello would be stored as "hello", quotes included.
  EXPECT_EQ(agent.inputs[0].text, QString::fromStdString(nlohmann::ordered_json(userData.toStdString()).dump()));
  ASSERT_EQ(agent.outputs.size(), 1);
  EXPECT_EQ(agent.outputs[0].text, QString::fromStdString(nlohmann::ordered_json(answer.toStdString()).dump()));
  EXPECT_GT(agent.durationUs, 0);
  db->shutdown();
}

}  // namespace
