// The LLM agent node end to end: a run through the execution engine with the
// engine the access point loads from the settings, on the generated models.

#include "ai/ai_providers.h"
#include "ai/local_ai_engine.h"
#include "core/service_container.h"
#include "platform/preferences_store.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"
#include "workflow/engine/execution_engine.h"
#include "workflow/graph/node_types.h"

#include <QFile>
#include <gtest/gtest.h>

#include "await_task.h"
#include "engine_test_support.h"
#include "qstring_print.h"
#include "test_env.h"

using namespace vantrell;

namespace {

struct ModelCase {
  const char* label;
  const char* model;
  PromptFormat format;
  // What the node must have put out, as save_file wrote it; null: any text.
  std::function<bool(const QString&)> outputOk;
};

TEST(AiNodesModelTest, LlmAgentRunsOnTheLoadedModelInTheSettingsFormat) {
  const ModelCase cases[] = {
      // Random weights: some text, whatever it is.
      {"tiny-llama", VANTRELL_TINY_LLAMA_PATH, PromptFormat::chatML, nullptr},
      // This model emits "[INST]" forever: a stop marker under mistral, so
      // nothing; under chatML plain text until the context is full.
      {"marker under mistral", VANTRELL_TINY_MARKER_PATH, PromptFormat::mistral,
       [](const QString& out) { return out.isEmpty(); }},
      {"marker under chatML", VANTRELL_TINY_MARKER_PATH, PromptFormat::chatML,
       [](const QString& out) { return out.startsWith("[INST][INST]") && out.count("[INST]") * 6 == out.size(); }},
  };
  ServiceContainer container;
  container.preset(settingsPreferencesProvider,
                   std::make_shared<PreferencesStore>(test::freshDir() + "/preferences.ini"));
  auto settings = container.read(settingsProvider);
  settings->setContextWindow(256);
  // The models rarely end by themselves: data that fills most of the small
  // context keeps their answers to a couple of dozen tokens.
  const QString userData = "Cats sleep a lot." + QString(" story").repeated(190);

  for (const ModelCase& c : cases) {
    SCOPED_TRACE(c.label);
    settings->setModelPath(c.model);
    settings->setPromptFormat(c.format);
    const std::shared_ptr<LocalAIEngine> ai = test::awaitTask(container.read(aiEngineProvider)->future());

    const QString outFile = test::freshDir() + "/answer.txt";
    test::GraphBuilder b("Summary");
    const QString data = b.add(node_types::textInput, {{"text", userData.toStdString()}});
    const QString llm = b.add(node_types::llmAgent);
    const QString save = b.add(node_types::saveFile, {{"path", outFile.toStdString()}});
    b.connect(data, "_out_text", llm, "_in_usr").connect(llm, "_out_txt", save, "_in_txt");
    test::RunRecord record;
    auto engine = std::make_shared<ExecutionEngine>(
        b.graph(), RunOptions{.aiEngine = ai, .services = &container, .observer = record.observer(false)});
    test::awaitTask(engine->execute());

    EXPECT_TRUE(record.events.isEmpty()) << record.events.join("\n").toStdString();
    EXPECT_TRUE(record.texts().contains("   -> 🧠 LLM starts with System Prompt and User Data (1157 characters)..."))
        << record.texts().join("\n").toStdString();
    EXPECT_EQ(record.texts().last(), ExecutionEngine::kSuccessLine);
    QFile written(outFile);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString output = QString::fromUtf8(written.readAll());
    if (c.outputOk) {
      EXPECT_TRUE(c.outputOk(output)) << output.toStdString();
    }
  }
}

}  // namespace
