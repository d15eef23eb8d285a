// Recorded runs: what a run leaves in the store (per node inputs, outputs,
// durations, errors), the cap on values, secrets kept out, retention, and
// the command line's list, show and replay.
#include "engine_test_support.h"
#include "qstring_print.h"
#include "recorded_run_support.h"
#include "cli_run_support.h"
#include "recorded_values.h"

#include "storage/app_database.h"
#include "workflow/graph/node_types.h"
#include "workflow/graph/workflow_json.h"
#include "workflow/runlog/log_service.h"
#include "workflow/runlog/run_history.h"
#include "workflow/runlog/run_log_observer.h"
#include "workflow/runlog/run_recorder.h"

#include "await_task.h"
#include "cli_process.h"
#include "loopback_http_server.h"
#include "test_env.h"
#include "wait_until.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

using namespace vantrell;
using test::awaitTask;
using test::CliResult;
using test::GraphBuilder;
using test::CliResult;
using test::nodeOf;
using test::recordRun;
using test::runCli;
using test::storeBytes;
using test::valueOf;
using Json = nlohmann::ordered_json;

namespace {

QString fixture(const QString& name) { return QStringLiteral(VANTRELL_WORKFLOW_FIXTURES "/") + name; }

// --- values: cap and redaction

TEST(RecordedValueTest, CapsValuesWithAMarkerAndReplacesSecrets) {
  // A 100 KiB string against a cap of 64 KiB. As JSON it gains two quotes, so its full size is
  // 102,402 bytes, and a cut right at 65,536 leaves 36,866 bytes for the marker to report.
  const std::string big(100 * 1024, 'x');
  std::string accents;
  for (int i = 0; i < 40000; ++i) accents += "é";  // two bytes each
  struct Case {
    const char* name;
    Json value;
    qint64 cap;
    QString expectedStart;
    bool cut;
  };
  // The last case covers both ways a value is found to be secret. "Password" and "pass" are hidden
  // for their key, in either letter case and even when the value is the number 42, while
  // "ENC:abcd" is hidden for its prefix although it sits in a list under an ordinary key. The
  // neighbours "me" and "plain" must come through. The exact text can be compared because
  // ordered_json keeps keys in the order they were inserted.
  const Case cases[] = {
      {"small string stays whole", "abc", 64 * 1024, QStringLiteral("\"abc\""), false},
      {"large string is cut at the cap", big, 64 * 1024, QStringLiteral("\"xxx"), true},
      {"cut keeps whole characters", accents, 1001, QStringLiteral("\"éé"), true},
      {"secret keys and ENC: values", Json{{"user", "me"}, {"Password", "p1"}, {"pass", 42},
                                            {"list", Json::array({"ENC:abcd", "plain"})}},
       64 * 1024, QStringLiteral("{\"user\":\"me\",\"Password\":\"•••\",\"pass\":\"•••\",\"list\":[\"•••\",\"plain\"]}"),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The call is static, so the cap and the redaction are checked here on bare values, with no
    // run and no store behind them.
    const RecordedValue v = RunRecorder::recordedValue(QStringLiteral("p"), c.value, c.cap);
    EXPECT_TRUE(v.text.startsWith(c.expectedStart)) << v.text.left(80).toStdString();
    EXPECT_EQ(v.cut(), c.cut);
    // A cut text is a prefix of the JSON followed by a marker built from the number of bytes left
    // out. The marker comes on top of the kept part, so it is storedBytes, not the length of the
    // text, that has to stay within the cap.
    if (c.cut) {
      EXPECT_LE(v.storedBytes, c.cap);
      EXPECT_TRUE(v.text.endsWith(RunRecorder::cutMarker(v.fullBytes - v.storedBytes))) << v.text.right(40).toStdString();
      // U+FFFD is what Qt puts in place of a broken UTF-8 sequence when decoding, so finding one
      // would mean that the cut had gone through the middle of a character.
      EXPECT_FALSE(v.text.contains(QChar(0xFFFD)));
      // The full size is that of the serialized JSON, quotes included, not that of the bare
      // string: 80,002 bytes for the 40,000 accented letters.
      EXPECT_EQ(v.fullBytes, static_cast<qint64>(c.value.dump().size()));
    } else {
      // The check above looks at the start only. A value that was not cut must also end there,
      // with no marker or other text after it.
      EXPECT_EQ(v.text, c.expectedStart);
    }
  }
}

// --- recording through the engine

class RecordedRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The default constructor picks the same path as the vantrell-cli process started by runCli,
    // which inherits this environment. A store at another path would leave the command line with
    // no runs to show.
    db = std::make_shared<AppDatabase>();  // the documents folder's store, as the command line's
    log = std::make_shared<LogService>(db);
  }
  void TearDown() override {
    // Some tests have already awaited close() on this store, so shutdown() also gets called on a
    // closed one. The null check covers a SetUp that threw before the store existed.
    if (db) db->shutdown();
  }
  std::shared_ptr<AppDatabase> db;
  std::shared_ptr<LogService> log;
};

// One value is followed through the whole graph: the text yields 42.50, the router finds "42" in
// it and passes it on its true port, and that port feeds both the file node and the mail node. The
// first succeeds and the second fails, so a single run shows both kinds of node record.
TEST_F(RecordedRunTest, RecordsEachNodeAndKeepsSecretsOutOfTheStore) {
  const QString clearPass = QStringLiteral("hunter2-typed-in-clear");
  const QString encrypted = QStringLiteral("ENC:c2VjcmV0LWNpcGhlcnRleHQtZm9yLXRlc3Q=");
  const QString outFile = test::freshDir(QStringLiteral("out")) + QStringLiteral("/saved.txt");
  GraphBuilder b(QStringLiteral("Recorded"));
  const QString text = b.add(node_types::textInput, Json{{"text", "Order Value: 42.50 due"}, {"apiKey", encrypted.toStdString()}});
  const QString regex = b.add(node_types::regexExtractor);
  const QString router = b.add(node_types::conditionRouter, Json{{"operator", "contains"}, {"value", "42"}});
  const QString save = b.add(node_types::saveFile, Json{{"path", outFile.toStdString()}});
  // This password has no "ENC:" prefix, so the setting's key is all there is to tell that it must
  // be hidden. Port 1 on the loopback address is there to make the sending fail.
  const QString mail = b.add(node_types::sendEmail, Json{{"host", "127.0.0.1"}, {"port", "1"}, {"user", "me"},
                                                         {"pass", clearPass.toStdString()}, {"to", "you@example.org"}});
  b.connect(text, "_out_text", regex, "_in_txt");
  b.connect(regex, "_out_val", router, "_in_data");
  b.connect(router, "_out_true", save, "_in_txt");
  b.connect(router, "_out_true", mail, "_in_body");
  WorkflowGraph graph = b.graph();
  // The id is set by hand because the graph is never saved here. The recorder files the run under
  // it, as the check on workflowId shows.
  graph.id = QStringLiteral("wf-recorded");

  const QString runId = recordRun(log, graph);
  awaitTask(db->flush());

  const std::optional<RecordedRunDetail> detail = awaitTask(db->getRun(runId));
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->run.workflowId, graph.id);
  EXPECT_EQ(detail->run.outcome(), QStringLiteral("failed"));  // the mail server is not there
  // All five nodes have a record, the failed one included: an error in one of them must not cost
  // the run the records of the others.
  ASSERT_EQ(detail->nodes.size(), 5);
  // Values are kept as JSON text, which is why each expected string carries its own quotes. A port
  // is named by its node's id followed by the port's suffix.
  EXPECT_EQ(valueOf(nodeOf(*detail, text)->outputs, text + "_out_text"), QStringLiteral("\"Order Value: 42.50 due\""));
  EXPECT_EQ(valueOf(nodeOf(*detail, regex)->inputs, regex + "_in_txt"), QStringLiteral("\"Order Value: 42.50 due\""));
  EXPECT_EQ(valueOf(nodeOf(*detail, regex)->outputs, regex + "_out_val"), QStringLiteral("\"42.50\""));
  EXPECT_EQ(valueOf(nodeOf(*detail, router)->outputs, router + "_out_true"), QStringLiteral("\"42.50\""));
  EXPECT_EQ(valueOf(nodeOf(*detail, save)->inputs, save + "_in_txt"), QStringLiteral("\"42.50\""));
  // The file node shares the router's true port with the failing mail node, and the failure must
  // stay with the node it belongs to.
  EXPECT_FALSE(nodeOf(*detail, save)->error);
  ASSERT_TRUE(nodeOf(*detail, mail)->error);
  EXPECT_TRUE(nodeOf(*detail, mail)->outputs.isEmpty());
  EXPECT_TRUE(detail->run.finished());
  EXPECT_LE(detail->run.startedAt, detail->run.endedAt);

  // The settings and the snapshot keep everything but the secrets.
  EXPECT_TRUE(nodeOf(*detail, mail)->settingsJson.contains(QStringLiteral("\"pass\":\"•••\"")));
  EXPECT_TRUE(nodeOf(*detail, text)->settingsJson.contains(QStringLiteral("\"apiKey\":\"•••\"")));
  EXPECT_TRUE(detail->run.snapshotJson.contains(QStringLiteral("you@example.org")));
  // Parsing the snapshot again shows that hiding the secrets left a readable workflow with its
  // five nodes, not just text that happens to contain the right words.
  const WorkflowGraph snapshot = parseWorkflowJson(detail->run.snapshotJson);
  EXPECT_EQ(snapshot.nodes.size(), 5);

  // Lines of the run name it.
  const QList<ExecutionLog> lines = awaitTask(db->getAllLogs());
  // The log is read whole, not by run, so the loop below needs a store without lines from earlier
  // runs. An empty list would let that loop pass without checking anything, hence the assertion
  // first.
  ASSERT_FALSE(lines.isEmpty());
  for (const ExecutionLog& line : lines) EXPECT_EQ(line.runId, runId) << line.message.toStdString();

  // Neither secret is anywhere in the file, nor in what "runs show" prints.
  const CliResult shown = runCli({"runs", "show", runId});
  EXPECT_EQ(shown.exitCode, 0) << shown.err.toStdString();
  EXPECT_TRUE(shown.out.contains(QStringLiteral("\"42.50\""))) << shown.out.toStdString();
  // The command line read the store while this process still had it open. Closing it before the
  // bytes are read means the search covers the files as they are left behind.
  awaitTask(db->close());
  const QByteArray bytes = storeBytes(db->path());
  // The third entry is the stored form without its "ENC:" prefix. It catches a redaction that
  // takes away the prefix but lets the cipher text through.
  for (const QString& secret : {clearPass, encrypted, encrypted.mid(4)}) {
    EXPECT_FALSE(bytes.contains(secret.toUtf8())) << secret.toStdString();
    EXPECT_FALSE(shown.out.contains(secret)) << secret.toStdString();
  }
}

TEST_F(RecordedRunTest, LargeValuesAreCutInTheStore) {
  GraphBuilder b;
  const QString text = b.add(node_types::textInput, Json{{"text", std::string(200 * 1024, 'y')}});
  // The first match is "yyy", so the output of this node is small and of known size, which the sum
  // at the end of the test relies on.
  const QString regex = b.add(node_types::regexExtractor, Json{{"pattern", "y{3}"}});
  b.connect(text, "_out_text", regex, "_in_txt");
  WorkflowGraph graph = b.graph();
  graph.id = QStringLiteral("wf-big");
  const QString runId = recordRun(log, graph);
  const std::optional<RecordedRunDetail> detail = awaitTask(db->getRun(runId));
  ASSERT_TRUE(detail);
  const RecordedValue& out = nodeOf(*detail, text)->outputs.first();
  EXPECT_TRUE(out.cut());
  EXPECT_EQ(out.storedBytes, 64 * 1024);
  // 204,800 letters and two quotes make 204,802 bytes. With 65,536 of them stored, the marker has
  // to report 139,266. No limits are set in this test, so 64 KiB is the default cap.
  EXPECT_EQ(out.fullBytes, 200 * 1024 + 2);
  EXPECT_TRUE(out.text.endsWith(RunRecorder::cutMarker(200 * 1024 + 2 - 64 * 1024)));
  // The run's total counts stored bytes, not full ones, over inputs and outputs alike: the text
  // node's output and the regex node's input at 65,536 each, plus 5 for "yyy" with its quotes,
  // which gives 131,077.
  EXPECT_EQ(detail->run.valueBytes, 2 * 64 * 1024 + static_cast<qint64>(QByteArray("\"yyy\"").size()));
}

TEST_F(RecordedRunTest, RetentionHoldsThroughABurstOfRuns) {
  RunRecordLimits limits;
  limits.retention.runsPerWorkflow = 200;
  // The limits have to be in place before the first run, since the burst relies on old runs being
  // dropped while new ones are recorded. No retention is applied by hand until the value budget
  // further down.
  log->setRecordLimits(limits);
  GraphBuilder b;
  b.add(node_types::textInput, Json{{"text", "tick"}});
  WorkflowGraph first = b.graph();
  first.id = QStringLiteral("wf-a");
  WorkflowGraph second = b.graph();  // never saved: the empty id counts as a workflow too
  QStringList newest;
  // The runs alternate, so each workflow gets 500 and may keep its last 200. Those are the runs
  // with an index of 600 or more, and `newest` collects their 400 ids from the oldest to the
  // newest.
  for (int i = 0; i < 1000; ++i) {
    const QString id = recordRun(log, i % 2 == 0 ? first : second);
    if (i >= 1000 - 2 * 200) newest.append(id);
  }
  const QList<RecordedRun> a = awaitTask(db->listRuns(first.id, 0));
  QList<RecordedRun> bRuns;
  // An empty id asks listRuns for the runs of every workflow, so those without a workflow id have
  // to be picked out here. The limit of 0 means no limit.
  for (const RecordedRun& run : awaitTask(db->listRuns(QString(), 0)))
    if (run.workflowId.isEmpty()) bRuns.append(run);
  EXPECT_EQ(a.size(), 200);
  EXPECT_EQ(bRuns.size(), 200);
  for (const RecordedRun& run : a + bRuns) EXPECT_TRUE(newest.contains(run.id)) << run.id.toStdString();

  // The value budget removes the oldest runs of all, whatever their workflow.
  const qint64 perRun = a.first().valueBytes;
  // Both workflows hold the same node and text, so one run's size stands for all of them. A size
  // of zero would turn the budget below into zero and make its counts meaningless.
  ASSERT_GT(perRun, 0);
  // The count limit is already met, so only the budget removes anything: it has room for 50 of the
  // 400 runs, and 350 go. What stays must be the last 50 ids in `newest`, those from position 350
  // on.
  const int removed = awaitTask(db->applyRunRetention(RunRetention{200, perRun * 50}));
  EXPECT_EQ(removed, 350);
  const QList<RecordedRun> left = awaitTask(db->listRuns(QString(), 0));
  EXPECT_EQ(left.size(), 50);
  for (const RecordedRun& run : left) EXPECT_TRUE(newest.mid(350).contains(run.id));

  // A new store gives freed pages back.
  awaitTask(db->clearRecordedRuns());
  awaitTask(db->close());
  SQLite::Database raw(db->path().toStdString());
  // SQLite answers 2 for incremental auto-vacuum, the mode in which freed pages are returned on
  // request and not at every commit.
  EXPECT_EQ(raw.execAndGet("PRAGMA auto_vacuum").getInt(), 2);
  // Clearing the runs must take their values and nodes along. Rows left in these tables would
  // belong to no run and still take up space.
  EXPECT_EQ(raw.execAndGet("SELECT COUNT(*) FROM recorded_values").getInt(), 0);
  EXPECT_EQ(raw.execAndGet("SELECT COUNT(*) FROM recorded_nodes").getInt(), 0);
}

TEST(RecordedRunSchemaTest, OlderFilesGetTheRunColumnAndTables) {
  const QString path = test::freshDir(QStringLiteral("old")) + QStringLiteral("/vantrell_studio.sqlite");
  {
    // The old file is built with plain SQL so that AppDatabase has no part in its layout: the log
    // table has no run column and there are no tables for recorded runs. The block closes this
    // connection before AppDatabase opens the same file.
    SQLite::Database raw(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    raw.exec("CREATE TABLE \"execution_logs\" (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
             "\"workflow_id\" TEXT NOT NULL, \"message\" TEXT NOT NULL, \"is_error\" INTEGER NOT NULL DEFAULT 0, "
             "\"timestamp\" INTEGER NOT NULL DEFAULT 0)");
    raw.exec("CREATE TABLE \"chat_sessions\" (\"id\" INTEGER PRIMARY KEY, \"title\" TEXT, \"created_at\" INTEGER)");
    raw.exec("CREATE TABLE \"chat_messages\" (\"id\" INTEGER PRIMARY KEY, \"session_id\" INTEGER, \"role\" TEXT, "
             "\"text_content\" TEXT, \"timestamp\" INTEGER)");
    raw.exec("CREATE TABLE \"saved_workflows\" (\"id\" TEXT PRIMARY KEY, \"name\" TEXT, \"content_json\" TEXT, "
             "\"is_active\" INTEGER, \"updated_at\" INTEGER)");
    raw.exec("INSERT INTO execution_logs (workflow_id, message) VALUES ('w', 'old line')");
    // SQLite leaves user_version at 0 unless it is set, so the file has to be given its older
    // schema number by hand.
    raw.exec("PRAGMA user_version = 3");
  }
  AppDatabase db(path);
  ExecutionLogsCompanion row;
  row.workflowId = QStringLiteral("w");
  row.message = QStringLiteral("new line");
  row.runId = QStringLiteral("run-1");
  awaitTask(db.insertLog(row));
  const QList<ExecutionLog> logs = awaitTask(db.getAllLogs());
  ASSERT_EQ(logs.size(), 2);
  // The line written before the upgrade survives it and reads back with an empty run id, while a
  // new line can carry one. The empty list of runs below shows that the new tables can be queried
  // too.
  EXPECT_EQ(logs[0].runId, QString());
  EXPECT_EQ(logs[1].runId, QStringLiteral("run-1"));
  EXPECT_TRUE(awaitTask(db.listRuns(QString(), 0)).isEmpty());
}

TEST_F(RecordedRunTest, RecordsWhatAConnectorGotBackAndWhatTheFormatNodesMadeOfIt) {
  test::LoopbackHttpServer server;
  server.setRoute(QStringLiteral("/data"), {QByteArray(R"({"result": {"total": 12}, "ok": true})")});
  GraphBuilder b;
  const QString http = b.add(node_types::httpRequest, Json{{"method", "GET"},
                                                           {"url", (server.baseUrl() + "/data").toStdString()},
                                                           {"headers", "{}"}});
  const QString extract = b.add(node_types::jsonExtractor, Json{{"key", "result"}});
  b.connect(http, "_out_data", extract, "_in_json");
  WorkflowGraph graph = b.graph();
  graph.id = QStringLiteral("wf-http");
  const QString runId = recordRun(log, graph);
  const std::optional<RecordedRunDetail> detail = awaitTask(db->getRun(runId));
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->run.outcome(), QStringLiteral("success")) << detail->run.error.toStdString();
  ASSERT_EQ(detail->nodes.size(), 2);
  // The status is recorded as a JSON string, quotes included, although it is a number by nature.
  EXPECT_EQ(valueOf(nodeOf(*detail, http)->outputs, http + "_out_status"), QStringLiteral("\"200\""));
  EXPECT_TRUE(valueOf(nodeOf(*detail, http)->outputs, http + "_out_data").contains(QStringLiteral("total")));
  EXPECT_TRUE(valueOf(nodeOf(*detail, extract)->outputs, extract + "_out_val").contains(QStringLiteral("12")))
      << valueOf(nodeOf(*detail, extract)->outputs, extract + "_out_val").toStdString();
  EXPECT_GE(nodeOf(*detail, http)->durationUs, 0);
}

TEST_F(RecordedRunTest, TheHistoryOpensARunAndTellsASnapshotItCannotRead) {
  GraphBuilder b;
  const QString text = b.add(node_types::textInput, Json{{"text", "hello"}});
  WorkflowGraph graph = b.graph();
  graph.id = QStringLiteral("wf-history");
  const QString good = recordRun(log, graph);
  RecordedRun broken;
  broken.id = QStringLiteral("broken-run");
  broken.workflowId = graph.id;
  broken.snapshotJson = QStringLiteral("{\"nodes\": 7}");
  broken.startedAt = QDateTime::currentDateTime();
  // Only the start of this run is written, past the recorder, so it has no end and reads as
  // "unfinished". Its snapshot is valid JSON, but "nodes" is a number where a workflow needs its
  // nodes. The step takes a copy of the record because it is queued and may run after this
  // statement.
  db->queueStep([broken](StoreConnection& c) { run_records::writeStart(c, broken); });

  RunHistory history(db);
  const QList<RecordedRun> runs = awaitTask(history.runsOf(graph.id));
  ASSERT_EQ(runs.size(), 2);
  EXPECT_EQ(runs[0].id, broken.id);  // newest first
  EXPECT_EQ(runs[0].outcome(), QStringLiteral("unfinished"));
  EXPECT_EQ(runs[1].id, good);

  const std::optional<RunView> shown = awaitTask(history.open(good));
  ASSERT_TRUE(shown && shown->snapshot);
  EXPECT_TRUE(shown->snapshot->nodes.contains(text));
  EXPECT_TRUE(shown->snapshotError.isEmpty());
  const std::optional<RunView> refused = awaitTask(history.open(broken.id));
  // A snapshot that cannot be read does not hide the run: the view still opens, with the reason in
  // snapshotError and no graph. An unknown id, below, gives no view at all.
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->snapshot);
  EXPECT_FALSE(refused->snapshotError.isEmpty());
  EXPECT_FALSE(awaitTask(history.open(QStringLiteral("nope"))));

  // A run by hand replays without a payload, whatever the workflow holds now.
  const ReplayPlan byHand = RunHistory::planReplay(runs[1], WorkflowGraph{});
  EXPECT_TRUE(byHand.mayRun());
  EXPECT_FALSE(byHand.triggerPayload);
}

// --- the command line: list, show, replay

QString firstRunId(const QString& listing) { return listing.section(QLatin1Char('\t'), 0, 0).trimmed(); }

// Keeps just the outputs under each node's id, so that two runs can be compared without their ids
// and times getting in the way. Objects of ordered_json compare in insertion order, so the nodes
// must also be listed in the same order.
Json outputsOf(const QString& shown) {
  Json all = Json::object();
  for (const Json& node : parseJsonText(shown)["nodes"]) all[node["id"].get<std::string>()] = node["outputs"];
  return all;
}

TEST(RecordedRunCliTest, ReplayRunsTheCurrentVersionWithTheRecordedInputOrRefuses) {
  const QString watcher = QStringLiteral("3f1d2c4b-8a7e-4c6d-9b5a-0e1f2a3b4c5d");
  QFile file(fixture(QStringLiteral("cli_routes_path.json")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString json = QString::fromUtf8(file.readAll());
  const WorkflowGraph graph = parseWorkflowJson(json);
  {
    AppDatabase db;
    // A replay takes the workflow from the store, not from the file that was run, so it has to be
    // saved there first. The store is closed again before the command line opens it.
    awaitTask(db.saveWorkflow(SavedWorkflow{graph.id, graph.name, toJsonText(graph), false, QDateTime::currentDateTime()}));
    awaitTask(db.close());
  }

  // The payload is given as node id, equals sign, value, and stands in for the folder watcher's
  // event. Without --log-to-db there would be no recorded run to replay.
  const CliResult run = runCli({"run", fixture("cli_routes_path.json"), "--payload", watcher + "=/home/me/in.txt",
                                "--log-to-db"});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  const CliResult listed = runCli({"runs", "list", "--workflow", graph.id});
  ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
  // The listing has one tab-separated row per run with the id in front and the newest first, so
  // the text before the first tab is the id wanted. An empty listing gives an empty id, which the
  // next line stops at.
  const QString recorded = firstRunId(listed.out);
  ASSERT_FALSE(recorded.isEmpty());
  EXPECT_TRUE(listed.out.contains(QStringLiteral("\tRoute incoming file 📁\tsuccess\t"))) << listed.out.toStdString();

  const CliResult replay = runCli({"runs", "replay", recorded});
  ASSERT_EQ(replay.exitCode, 0) << replay.err.toStdString();
  EXPECT_TRUE(replay.out.startsWith(QStringLiteral("🔁 Replay of run ") + recorded)) << replay.out.toStdString();
  EXPECT_TRUE(replay.out.contains(QStringLiteral("FolderWatcher passes on path: /home/me/in.txt")));

  const CliResult newest = runCli({"runs", "list", "--limit", "1"});
  const QString replayed = firstRunId(newest.out);
  // The replay must have been recorded as a run of its own. Otherwise the newest run would still
  // be the first one, and the comparison of outputs below would hold that run against itself.
  ASSERT_NE(replayed, recorded);
  const CliResult before = runCli({"runs", "show", recorded});
  const CliResult after = runCli({"runs", "show", replayed});
  ASSERT_EQ(after.exitCode, 0);
  EXPECT_EQ(outputsOf(after.out), outputsOf(before.out));
  EXPECT_EQ(parseJsonText(after.out)["replayOf"], recorded.toStdString());
  {
    // The run log says so, on a line of the new run.
    AppDatabase db;
    bool said = false;
    for (const ExecutionLog& line : awaitTask(db.getAllLogs()))
      said = said || (line.runId == replayed && line.message == QStringLiteral("🔁 Replay of run ") + recorded +
                                                                   QStringLiteral(" with its recorded trigger input"));
    EXPECT_TRUE(said);

    // The current version without the trigger: refused, naming it.
    WorkflowGraph changed = graph;
    // Only the stored version loses its trigger. The recorded run still has a payload for that
    // node, so a replay has nowhere to deliver it.
    changed.nodes.remove(watcher);
    awaitTask(db.saveWorkflow(SavedWorkflow{graph.id, graph.name, toJsonText(changed), false, QDateTime::currentDateTime()}));
    awaitTask(db.close());
  }
  const CliResult refused = runCli({"runs", "replay", recorded});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(refused.err.contains(QStringLiteral("\"Folder Watcher\""))) << refused.err.toStdString();
  // Nothing on standard output means that the refusal came before the replay's opening line was
  // printed.
  EXPECT_TRUE(refused.out.isEmpty()) << refused.out.toStdString();

  // An unknown run exits with 2, so a script can tell it from a refused replay, which exits with
  // 1.
  EXPECT_EQ(runCli({"runs", "show", "no-such-run"}).exitCode, 2);
}

// --- a crash in the middle of a recorded burst

TEST(RecordedRunCrashTest, KilledDuringABurstLeavesEachRunWholeOrUnfinished) {
  QProcess helper;
  // The burst runs in a process of its own so that it can be killed without taking the test down.
  // The 20 passed here is the number of node rows expected below for each finished run.
  helper.start(QStringLiteral(RECORDED_BURST_HELPER), {QStringLiteral("20")});
  ASSERT_TRUE(helper.waitForStarted());
  QByteArray said;
  ASSERT_TRUE(test::waitUntil([&] {
    // Output may arrive in pieces, so it is gathered across polls before being searched. The line
    // break in the searched text makes sure the whole line has come in.
    said += helper.readAllStandardOutput();
    return said.contains("recorded 5\n");
  })) << said.toStdString();
  helper.kill();  // SIGKILL, while the next runs are being written
  ASSERT_TRUE(helper.waitForFinished());

  // The file is examined through SQLite first, before AppDatabase opens it, so that the checks see
  // what the kill left and not what the application may do on opening.
  SQLite::Database raw(AppDatabase::defaultPath().toStdString());
  EXPECT_EQ(raw.execAndGet("PRAGMA integrity_check").getString(), "ok");
  SQLite::Statement runs(raw,
                         "SELECT r.id, r.ended_at IS NOT NULL, (SELECT COUNT(*) FROM recorded_nodes n WHERE n.run_id = r.id) "
                         "FROM recorded_runs r");
  int finished = 0;
  while (runs.executeStep()) {
    const bool ended = runs.getColumn(1).getInt() != 0;
    if (ended) {
      ++finished;
      // An end time is a promise that the run is complete, so it must come with all 20 node rows.
      // A run without one may hold any number up to 20, since the kill can fall between the last
      // node and the end.
      EXPECT_EQ(runs.getColumn(2).getInt(), 20) << runs.getColumn(0).getString();
    } else {
      EXPECT_LE(runs.getColumn(2).getInt(), 20);
    }
  }
  // The helper had reported five runs before it was killed, and a reported run must already be
  // finished on disk.
  EXPECT_GE(finished, 5);
  runs.reset();
  // What a reader makes of them.
  AppDatabase db;
  for (const RecordedRun& run : awaitTask(db.listRuns(QString(), 0)))
    EXPECT_TRUE(run.outcome() == QStringLiteral("success") || run.outcome() == QStringLiteral("unfinished"));
}

}  // namespace
