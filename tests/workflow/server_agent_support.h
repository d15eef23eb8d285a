#pragma once

// An agent flow and the language model's engine as a person chooses it in
// the settings, for the runs of agent nodes answered by an inference server.
// The choice is written to the test's preferences file, where a runner
// started afterwards (the `vantrell-cli run` of cli_run_support.h) builds its
// engine from.

#include "engine_test_support.h"
#include "test_env.h"

#include "platform/preferences_store.h"
#include "settings/settings_notifier.h"
#include "settings/settings_state.h"
#include "workflow/graph/node_types.h"
#include "workflow/graph/uuid.h"
#include "workflow/graph/workflow_graph.h"

#include <QString>

#include <memory>

namespace vantrell::test {

struct AgentFlow {
  WorkflowGraph graph;
  QString input;
  QString agent;
  QString save;
  QString answerFile;  // where the save node writes the answer
};

// Text input → LLM agent → save file.
inline AgentFlow agentFlow(const QString& name, const QString& text = QStringLiteral("Ticket 7: the pump is loud.")) {
  AgentFlow f;
  f.answerFile = freshDir("agent-answer") + "/answer.txt";
  GraphBuilder b(name);
  f.input = b.add(node_types::textInput, {{"text", text.toStdString()}});
  f.agent = b.add(node_types::llmAgent);
  f.save = b.add(node_types::saveFile, {{"path", f.answerFile.toStdString()}});
  b.connect(f.input, "_out_text", f.agent, "_in_usr").connect(f.agent, "_out_txt", f.save, "_in_txt");
  f.graph = b.graph();
  f.graph.id = newUuid();
  return f;
}

// The default choice is this computer's own engine.
inline void chooseLanguageEngine(const EngineChoice& choice = {}) {
  auto store = std::make_shared<PreferencesStore>(PreferencesStore::defaultPath());
  SettingsNotifier(store).setLanguageEngine(choice);
  store->flush();
}

}  // namespace vantrell::test
