// An agent node answered by an inference server that fails: the run ends
// with that node's error, naming the server and the cause, nothing of the
// half answer passes on, and the process that ran it goes on working.

#include "ai/inference_server_client.h"
#include "ai/server_text_engine.h"
#include "storage/app_database.h"
#include "workflow/engine/execution_engine.h"

#include <QFile>

#include <gtest/gtest.h>

#include "await_task.h"
#include "cli_run_support.h"
#include "engine_test_support.h"
#include "qstring_print.h"
#include "scripted_inference_server.h"
#include "server_agent_support.h"
#include "test_env.h"

using namespace vantrell;
using namespace vantrell::test;

namespace {

// Each case stores a server choice, runs the program on a fresh flow, then looks for the same
// message in standard output, standard error, the recorded run and the log rows.
TEST(ServerAgentTest, EachFaultOfTheServerFailsTheAgentNodeWithItsErrorAndTheRunEnds) {
  // Distinctive enough that finding it in the output or the store at the end can only mean the key
  // was written there.
  const QString key = QStringLiteral("sk-agent-8e41c07b95d3");
  const QString refusedUrl = QStringLiteral("http://127.0.0.1:%1/v1").arg(closedLoopbackPort());
  struct Case {
    QString name;
    QString url;
    QString cause;  // the message after the server's name
    // Two cases lower one limit to 1 second each, and their messages name that second. The stall
    // case has to spell out 120 for the request limit, since the fields are filled by position.
    qint64 requestSeconds = 120;
    qint64 stallSeconds = 120;
  };
  // Timeouts only against hangs, but for the cases about a silent server.
  const Case cases[] = {
      {"401", scriptedInferenceBase("unauthorized"),
       " refused the request: the API key is missing or wrong (HTTP 401): invalid api key"},
      {"404 model", scriptedInferenceBase("missing"),
       " has no model \"tiny-one\" or no such endpoint (HTTP 404): model not found"},
      {"503 given up", scriptedInferenceBase("unavailable-4-" + scriptToken()),
       " is not ready (HTTP 503): loading model (also after 3 retries)"},
      {"500", scriptedInferenceBase("broken"), " failed (HTTP 500): out of memory"},
      {"silent before the first piece", scriptedInferenceBase("stall-first"), " did not answer within 1 s.", 1},
      {"stall past the stall timeout", scriptedInferenceBase("stall"), " sent nothing for 1 s.", 120, 1},
      {"stream cut mid-answer", scriptedInferenceBase("cut"), " ended the stream before the answer was complete."},
      {"malformed event", scriptedInferenceBase("malformed"), " sent an event that is not JSON: {not json"},
      {"malformed event mid-answer", scriptedInferenceBase("malformed-late"),
       " sent an event that is not JSON: {not json"},
      {"connection refused", refusedUrl, " refused the connection (is it running?)."},
  };
  QStringList seen;  // every output of every run
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    // Has to come before runCli, because the child process takes its server from the stored
    // settings.
    chooseLanguageEngine({.useServer = true,
                          .baseUrl = c.url,
                          .sealedApiKey = key,
                          .model = "tiny-one",
                          .requestTimeoutSeconds = c.requestSeconds,
                          .stallTimeoutSeconds = c.stallSeconds});
    const AgentFlow flow = agentFlow("Agent " + c.name);
    // Built once and used in each check below. For the 500 case it reads: The inference server at,
    // the url, then failed (HTTP 500): out of memory.
    const QString message = "The inference server at " + c.url + c.cause;

    const CliRun r = runCli(flow.graph, {}, {"--log-to-db"});
    ASSERT_TRUE(r.normalExit) << "it ends, and on its own";
    EXPECT_EQ(r.exitCode, 1) << "the failed-run code\n" << r.out.toStdString() << r.err.toStdString();
    // Matching the end shows that the fatal line is the last thing printed.
    EXPECT_TRUE(r.out.endsWith("ERROR " + ExecutionEngine::kFatalPrefix + "Exception: " + message + "\n"))
        << r.out.toStdString();
    EXPECT_TRUE(r.err.contains("node " + flow.agent + " failed: Exception: " + message)) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(flow.answerFile)) << "nothing of a half answer is saved";
    seen << r.out << r.err;

    auto db = std::make_shared<AppDatabase>();  // the store the runner logged into
    const QList<RecordedRun> runs = awaitTask(db->listRuns(flow.graph.id, 10));
    ASSERT_EQ(runs.size(), 1);
    EXPECT_TRUE(runs[0].finished());
    EXPECT_FALSE(runs[0].succeeded);
    const std::optional<RecordedRunDetail> detail = awaitTask(db->getRun(runs[0].id));
    ASSERT_TRUE(detail);
    QStringList failed;
    for (const RecordedNode& node : detail->nodes)
      if (node.error) failed << node.nodeId + ": " + *node.error;
    // Comparing the whole list also shows that no other node recorded an error.
    EXPECT_EQ(failed, QStringList{flow.agent + ": Exception: " + message});
    QStringList errorRows;
    // The store returns the rows of every workflow, so without the id check the errors of earlier
    // cases would be counted here.
    for (const ExecutionLog& row : awaitTask(db->getAllLogs()))
      if (row.workflowId == flow.graph.id && row.isError) errorRows << row.message;
    ASSERT_EQ(errorRows.size(), 1) << errorRows.join('\n').toStdString();
    EXPECT_TRUE(errorRows[0].contains(message)) << errorRows[0].toStdString();
    awaitTask(db->close());
  }
  // Drops the last case's server, so that it does not stay chosen for whatever runs next.
  chooseLanguageEngine();

  // Opened only to learn where the store lies, and closed again before its bytes are read.
  auto db = std::make_shared<AppDatabase>();
  const QString dbPath = db->path();
  awaitTask(db->close());
  const QString all = seen.join('\n');
  EXPECT_FALSE(all.contains(key)) << all.toStdString();
  // Searching the raw bytes also covers data that the queries above never return.
  EXPECT_FALSE(storeBytes(dbPath).contains(key.toUtf8()));
}

// One engine, as the app and the automation keep it across runs: a run whose
// agent node the server failed leaves it ready for the next, which the server
// (healthy again) answers.
TEST(ServerAgentTest, ARunAfterAFailedOneIsAnsweredOnceTheServerIsHealthy) {
  // Busy for the first request and its three retries, then healthy.
  const QString url = scriptedInferenceBase("busy-4-" + scriptToken());
  ServerConnection connection;
  connection.baseUrl = QUrl(url);
  connection.model = QStringLiteral("tiny-one");
  // Milliseconds here, while the stored settings used by the other test take seconds.
  connection.requestTimeoutMs = kHangGuardMs;
  connection.stallTimeoutMs = kHangGuardMs;
  auto ai = std::make_shared<ServerTextEngine>(connection);
  awaitTask(ai->initialize(QString(), 0));

  // Each call makes a new ExecutionEngine but shares the one text engine, which is what the test
  // is about. The observer writes into the local record, so the run is awaited before the record
  // is returned.
  const auto run = [&](const AgentFlow& flow) {
    RunRecord record;
    auto engine = std::make_shared<ExecutionEngine>(flow.graph,
                                                    RunOptions{.aiEngine = ai, .observer = record.observer()});
    awaitTask(engine->execute());
    return record;
  };
  const AgentFlow first = agentFlow("Agent, server busy");
  // Uses up all four busy replies, one request and three retries, so the next run's request is the
  // first to meet a healthy server.
  const RunRecord failed = run(first);
  // filter() keeps the events containing "error:", so this also proves that exactly one node
  // failed.
  EXPECT_EQ(failed.events.filter("error:"),
            QStringList{"error:" + first.agent + ":Exception: The inference server at " + url +
                        " is busy (HTTP 429): too many requests (also after 3 retries)"});
  EXPECT_FALSE(QFile::exists(first.answerFile));

  const AgentFlow second = agentFlow("Agent, server healthy");
  const RunRecord answered = run(second);
  EXPECT_EQ(answered.events.filter("error:"), QStringList());
  EXPECT_EQ(answered.lines.last().text, ExecutionEngine::kSuccessLine);
  QFile written(second.answerFile);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  // The exact text shows that nothing from the failed run was mixed into this answer.
  EXPECT_EQ(QString::fromUtf8(written.readAll()), "Hello world");
  awaitTask(ai->dispose());
}

}  // namespace
