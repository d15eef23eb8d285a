// An agent node of a workflow run by `vantrell-cli run`, its language model
// on a real llama-server (tests/servers/llama_server) as the settings choose
// it: the answer passes on to the next node, and the run log and the
// recorded run hold what the agent was given and what it answered.

#include "storage/app_database.h"
#include "workflow/engine/execution_engine.h"

#include <QFile>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "await_task.h"
#include "cli_run_support.h"
#include "llama_server_instances.h"
#include "qstring_print.h"
#include "server_agent_support.h"
#include "test_env.h"

using namespace vantrell;
using namespace vantrell::test;

namespace {

QString asJson(const QString& text) { return QString::fromStdString(nlohmann::ordered_json(text.toStdString()).dump()); }

const RecordedNode* nodeOf(const RecordedRunDetail& detail, const QString& id) {
  for (const RecordedNode& node : detail.nodes)
    if (node.nodeId == id) return &node;
  return nullptr;
}

TEST(LlamaServerAgentTest, TheServersAnswerReachesTheNextNodeAndTheRunIsRecorded) {
  // Timeouts only against hangs: a busy machine may keep the server quiet a while.
  chooseLanguageEngine({.useServer = true,
                        .baseUrl = llamaServerBase("chat"),
                        .model = "tiny-llama",
                        .requestTimeoutSeconds = kHangGuardMs / 1000,
                        .stallTimeoutSeconds = kHangGuardMs / 1000});
  const QString ticket = QStringLiteral("Ticket 7: the pump is loud.");
  const AgentFlow flow = agentFlow("Agent on llama-server", ticket);

  const CliRun r = runCli(flow.graph, {}, {"--log-to-db"});
  chooseLanguageEngine();
  ASSERT_TRUE(r.normalExit);
  ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
  EXPECT_TRUE(r.out.endsWith(ExecutionEngine::kSuccessLine + "\n")) << r.out.toStdString();

  QFile written(flow.answerFile);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << "the save node wrote the answer";
  const QString answer = QString::fromUtf8(written.readAll());
  EXPECT_TRUE(isGrammarAnswer(answer)) << "a whole answer of the server's grammar: " << answer.toStdString();

  auto db = std::make_shared<AppDatabase>();  // the store the runner logged into
  const QList<RecordedRun> runs = awaitTask(db->listRuns(flow.graph.id, 10));
  ASSERT_EQ(runs.size(), 1);
  EXPECT_TRUE(runs[0].finished());
  EXPECT_TRUE(runs[0].succeeded);

  // Each node's line, in run order, then the success line; no error.
  QStringList rows;
  for (const ExecutionLog& row : awaitTask(db->getAllLogs())) {
    if (row.workflowId != flow.graph.id) continue;
    EXPECT_FALSE(row.isError) << row.message.toStdString();
    EXPECT_EQ(row.runId, runs[0].id);
    rows << row.message;
  }
  const auto nodeLine = [&](const QString& id) {
    return ExecutionEngine::kNodePrefix + flow.graph.nodes.value(id).name + ExecutionEngine::kNodeSuffix;
  };
  QStringList nodeRows;
  for (const QString& row : rows)
    if (row.startsWith(ExecutionEngine::kNodePrefix)) nodeRows << row;
  EXPECT_EQ(nodeRows, (QStringList{nodeLine(flow.input), nodeLine(flow.agent), nodeLine(flow.save)}));
  ASSERT_FALSE(rows.isEmpty());
  EXPECT_EQ(rows.last(), ExecutionEngine::kSuccessLine);

  const std::optional<RecordedRunDetail> detail = awaitTask(db->getRun(runs[0].id));
  ASSERT_TRUE(detail);
  const RecordedNode* agent = nodeOf(*detail, flow.agent);
  ASSERT_TRUE(agent);
  EXPECT_FALSE(agent->error);
  ASSERT_EQ(agent->inputs.size(), 1);
  EXPECT_EQ(agent->inputs[0].port, flow.agent + "_in_usr");
  EXPECT_EQ(agent->inputs[0].text, asJson(ticket));
  ASSERT_EQ(agent->outputs.size(), 1);
  EXPECT_EQ(agent->outputs[0].port, flow.agent + "_out_txt");
  EXPECT_EQ(agent->outputs[0].text, asJson(answer)) << "what the agent answered is what was saved";
  awaitTask(db->close());
}

}  // namespace
