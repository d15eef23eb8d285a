/*
 * Runs the SQL query node against a live PostgreSQL server and checks the JSON it puts out, the
 * lines it logs and the errors it gives. Tests start from one set of connection settings, change a
 * key where a case needs it, and mostly call the node function directly; two go through the
 * execution engine with a recorder and through the command line runner instead. The tests share
 * one server and one environment variable naming the certificate authority. The last test changes
 * both, and puts each back once its query has run, before it judges the outcome.
 */
#include "connector_test_support.h"

#include "core/service_container.h"
#include "platform/preferences_store.h"
#include "settings/settings_providers.h"
#include "storage/app_database.h"
#include "workflow/engine/execution_engine.h"
#include "workflow/graph/node_types.h"
#include "workflow/runlog/log_service.h"
#include "workflow/runlog/run_log_observer.h"
#include "workflow/runlog/run_recorder.h"
#include "workflow/nodes/crypto_utils.h"

#include <libpq-fe.h>

#include "engine_test_support.h"
#include "test_env.h"
#include "wait_until.h"

using namespace vantrell;
using namespace vantrell::test;

namespace {

// The test server's user (tests/servers/postgres).
Json serverSettings(const QString& query) {
  // Each call builds a fresh object, so a test can overwrite one key, such as the password or the
  // host, without affecting other cases.
  return Json{{"host", "localhost"}, {"db", "vantrell_test"}, {"user", "vantrell"}, {"pass", "s3cret"},
              {"query", query.toStdString()}};
}

class SqlQueryNodeTest : public ::testing::Test {
 protected:
  // GoogleTest calls this once, before the suite's first test. libpq looks the variable up when it
  // opens a connection, so it holds for later queries and can be withdrawn for a single one.
  static void SetUpTestSuite() {
    // Trust the certificate authority made for this run (libpq reads it).
    qputenv("PGSSLROOTCERT", serverFile(QStringLiteral("postgres"), QStringLiteral("ca.pem")).toUtf8());
  }

  // The services matter only to settings that hold an encrypted password; with plain settings the
  // node runs without them.
  NodeRun run(const Json& settings, ServiceContainer* services = nullptr) {
    return runNode(node_types::sqlQuery, runSqlQuery, settings, {}, services);
  }
};

TEST_F(SqlQueryNodeTest, RowsBecomeACompactJsonArrayAndTheCountIsLogged) {
  struct Case {
    QString query;
    QString json;
    QString count;
  };
  // The descending query shows that rows keep the server's order, and "n" before "label" that
  // members follow the select list, not the alphabet. An empty result and a statement without a
  // result set both give an empty array and a count of 0. The temporary table vanishes with its
  // session, so the case can be run again.
  const QList<Case> cases{
      {"SELECT 1 AS x", R"([{"x":1}])", "1"},
      {"SELECT n, 'row ' || n AS label FROM generate_series(1, 3) AS n ORDER BY n DESC",
       R"([{"n":3,"label":"row 3"},{"n":2,"label":"row 2"},{"n":1,"label":"row 1"}])", "3"},
      {"SELECT 1 AS x WHERE false", "[]", "0"},
      {"CREATE TEMP TABLE scratch (id int)", "[]", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query.toStdString());
    const NodeRun r = run(serverSettings(c.query));
    ASSERT_FALSE(r.error) << r.error->toStdString();
    EXPECT_EQ(r.out("_out_json"), c.json);
    // The whole list is compared, so an extra log line fails the test as well as a changed one.
    EXPECT_EQ(r.log, (QStringList{"   -> 🗄️ Executing SQL Query ...",
                                  "   -> 🗄️ SQL successful. " + c.count + " rows returned."}));
  }
}

// A recorded run keeps what went into the query node and the rows it got
// back, per port; the password is in neither the record nor the store file.
TEST_F(SqlQueryNodeTest, ARecordedRunKeepsThePortsValuesAndNotThePassword) {
  const QString dir = freshDir(QStringLiteral("recorded-sql"));
  auto db = std::make_shared<AppDatabase>(dir + QStringLiteral("/store.sqlite"));
  auto log = std::make_shared<LogService>(db);
  GraphBuilder b(QStringLiteral("Recorded SQL"));
  const QString start = b.add(node_types::textInput, Json{{"text", "go"}});
  const QString sql = b.add(node_types::sqlQuery,
                            serverSettings("SELECT n, 'row ' || n AS label FROM generate_series(1, 2) AS n ORDER BY n"));
  // This connection gives the query node its single recorded input.
  b.connect(start, "_out_text", sql, "_in_trig");
  WorkflowGraph graph = b.graph();
  graph.id = QStringLiteral("wf-recorded-sql");
  const QString runId = RunRecorder::newRunId();
  auto engine = std::make_shared<ExecutionEngine>(
      graph, RunOptions{.observer = logAndRecordRun(log, RunRecordStart{.runId = runId, .graph = graph}, false)});
  awaitTask(engine->execute());
  // Waits for the store's outstanding writes before the run is read back.
  awaitTask(db->flush());

  const std::optional<RecordedRunDetail> detail = awaitTask(db->getRun(runId));
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->run.outcome(), QStringLiteral("success")) << detail->run.error.toStdString();
  // The text node belongs to the run too, so the query node is picked by its id. The pointer
  // refers into detail and is valid only as long as that is.
  const RecordedNode* node = nullptr;
  for (const RecordedNode& n : detail->nodes)
    if (n.nodeId == sql) node = &n;
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(node->inputs.size(), 1);
  EXPECT_EQ(node->inputs[0].port, sql + "_in_trig");
  // Port values are recorded as JSON, so a plain string carries its quotes.
  EXPECT_EQ(node->inputs[0].text, QStringLiteral("\"go\""));
  ASSERT_EQ(node->outputs.size(), 1);
  // For the text check that follows, Json(...) makes a JSON string out of the literal and does not
  // parse it. dump() therefore adds outer quotes and escapes the inner ones: the expected text
  // begins "[{\"n\":1.
  EXPECT_EQ(node->outputs[0].port, sql + "_out_json");
  // The port carries the rows as compact JSON text; the record holds that text.
  EXPECT_EQ(node->outputs[0].text,
            QString::fromStdString(Json(R"([{"n":1,"label":"row 1"},{"n":2,"label":"row 2"}])").dump()));
  // Only the password is replaced by dots; the database name checked next shows that ordinary
  // settings stay readable.
  EXPECT_TRUE(node->settingsJson.contains(QStringLiteral("\"pass\":\"•••\""))) << node->settingsJson.toStdString();
  EXPECT_TRUE(node->settingsJson.contains(QStringLiteral("vantrell_test")));

  // The store is closed before its raw bytes are searched, so the search covers what the run
  // finally left on disk.
  awaitTask(db->close());
  EXPECT_FALSE(test::storeBytes(db->path()).contains("s3cret"));
}

TEST_F(SqlQueryNodeTest, ValuesAreDecodedByColumnType) {
  struct Case {
    QString expression;
    QString json;  // the member's value
  };
  // The int8 value is 2^53 + 1, which a double cannot hold, so a detour through double would show.
  // NaN has no JSON number and becomes a string, as does the numeric with 21 significant digits,
  // while 12.50 fits and becomes 12.5. JSON columns are embedded as values, not quoted text; jsonb
  // has already put "a" before "b" on the server. The bytes de ad be ef come out as Base64. A
  // timestamp without a zone gets no Z, and the array keeps PostgreSQL's own text form.
  const QList<Case> cases{
      {"42::int2", "42"},
      {"-7::int4", "-7"},
      {"9007199254740993::int8", "9007199254740993"},
      {"1.5::float8", "1.5"},
      {"0.25::float4", "0.25"},
      {"'NaN'::float8", R"("NaN")"},
      {"12.50::numeric", "12.5"},
      {"1234::numeric", "1234"},
      {"12345678901234567890.5::numeric", R"("12345678901234567890.5")"},
      {"true", "true"},
      {"false", "false"},
      {"NULL::text", "null"},
      {"'Grüße ✓ \"q\"'::text", R"("Grüße ✓ \"q\"")"},
      {R"('{"k":[1,2.5,null]}'::json)", R"({"k":[1,2.5,null]})"},
      {R"('{"b":{"z":true},"a":"t"}'::jsonb)", R"({"a":"t","b":{"z":true}})"},
      {R"('\xdeadbeef'::bytea)", R"("3q2+7w==")"},
      {"'2024-02-29'::date", R"("2024-02-29")"},
      {"'13:14:15.5'::time", R"("13:14:15.5")"},
      {"'2024-02-29 13:14:15'::timestamp", R"("2024-02-29T13:14:15")"},
      // The session runs in UTC.
      {"'2024-02-29 13:14:15+02'::timestamptz", R"("2024-02-29T11:14:15Z")"},
      {"'1 day 2 hours'::interval", R"("P1DT2H")"},
      {"ARRAY[1,2]", R"("{1,2}")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression.toStdString());
    const NodeRun r = run(serverSettings("SELECT " + c.expression + " AS v"));
    ASSERT_FALSE(r.error) << r.error->toStdString();
    EXPECT_EQ(r.out("_out_json"), "[{\"v\":" + c.json + "}]");
  }
}

TEST_F(SqlQueryNodeTest, FailuresCarryTheNodeMessageAndNeverThePassword) {
  const QString pass = QStringLiteral("s3cret");
  struct Case {
    QString name;
    Json settings;
    QString errorStart;  // the shown text begins with it
    QString errorPart;   // and contains this
    // False for settings refused before the node logs that it is executing.
    bool logsExecuting;
  };
  Json wrongPassword = serverSettings("SELECT 1");
  wrongPassword["pass"] = "wrong-pass-9";
  Json noQuery = serverSettings("");
  // Were a connection attempted, the error would name this host.
  noQuery["host"] = "no-such-host.invalid";
  // The key stays in the object but holds null, unlike the empty string of the case before.
  Json missingQuery = serverSettings("");
  missingQuery["query"] = nullptr;
  Json unknownDb = serverSettings("SELECT 1");
  unknownDb["db"] = "no_such_db";
  // The two-statement case relies on the query being sent in a form that takes one command only;
  // PostgreSQL's simple query protocol would run both.
  const QList<Case> cases{
      {"empty query", noQuery, "Exception: SQL Node: No Query provided!", "", false},
      {"missing query", missingQuery, "Exception: SQL Node: No Query provided!", "", false},
      {"wrong password", wrongPassword, "Exception: SQL Error: ", "password authentication failed", true},
      {"unknown database", unknownDb, "Exception: SQL Error: ", "no_such_db", true},
      {"syntax error", serverSettings("SELEC 1"), "Exception: SQL Error: ERROR:  syntax error", "", true},
      {"two statements", serverSettings("SELECT 1; SELECT 2"), "Exception: SQL Error: ", "multiple commands", true},
      {"statement error", serverSettings("SELECT 1/0"), "Exception: SQL Error: ERROR:  division by zero", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    const NodeRun r = run(c.settings);
    ASSERT_TRUE(r.error);
    EXPECT_TRUE(r.error->startsWith(c.errorStart)) << r.error->toStdString();
    EXPECT_TRUE(r.error->contains(c.errorPart)) << r.error->toStdString();
    // Both the usual password and the deliberately wrong one are looked for, since the failed
    // login is the likeliest place for an echo.
    EXPECT_FALSE(r.error->contains(pass) || r.error->contains(QLatin1String("wrong-pass-9")));
    // Compared with the flag, not just required, so the line must also be absent when the query is
    // missing.
    EXPECT_EQ(r.log.contains(QStringLiteral("   -> 🗄️ Executing SQL Query ...")), c.logsExecuting);
    EXPECT_TRUE(r.outputs.isEmpty());
  }
}

TEST_F(SqlQueryNodeTest, EncryptedPasswordsAreDecryptedAndDamagedOnesFailBeforeConnecting) {
  auto prefs = std::make_shared<PreferencesStore>(freshDir() + QStringLiteral("/preferences.ini"));
  ServiceContainer services;
  services.preset(settingsPreferencesProvider, prefs);
  // The password is encrypted with the same container that the node receives below, so both sides
  // work from one set of preferences.
  const QString encrypted = services.read(cryptoProvider)->encrypt(QStringLiteral("s3cret"));

  // The query returns the logged-in user, so the row proves that the decrypted password was
  // accepted.
  Json settings = serverSettings("SELECT current_user AS who");
  settings["pass"] = encrypted.toStdString();
  const NodeRun ok = run(settings, &services);
  ASSERT_FALSE(ok.error) << ok.error->toStdString();
  EXPECT_EQ(ok.out("_out_json"), R"([{"who":"vantrell"}])");

  // Cut short: no longer a whole number of cipher blocks.
  settings["pass"] = encrypted.left(encrypted.size() - 8).toStdString();
  const NodeRun damaged = run(settings, &services);
  ASSERT_TRUE(damaged.error);
  EXPECT_EQ(*damaged.error, "Exception: Encrypted value has an invalid length.");
  // Not even the executing line was logged, so the failure came before the query began.
  EXPECT_TRUE(damaged.log.isEmpty());
}

// The runner reads the key from the installation's preferences, as the
// window does.
TEST_F(SqlQueryNodeTest, TheCommandLineRunnerQueriesWithAnEncryptedPassword) {
  PreferencesStore prefs(PreferencesStore::defaultPath());
  const CryptoUtils crypto(CryptoUtils::keyFromPreferences(prefs));
  Json settings = serverSettings("SELECT 'ok' AS state");
  settings["pass"] = crypto.encrypt(QStringLiteral("s3cret")).toStdString();
  GraphBuilder b(QStringLiteral("SQL flow"));
  b.add(node_types::sqlQuery, settings);
  const CliRun r = runCli(b.graph());
  EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("   -> 🗄️ SQL successful. 1 rows returned.\n")) << r.out.toStdString();
  EXPECT_FALSE(r.out.contains("s3cret") || r.err.contains("s3cret"));
}

// Administration over the server's local socket (not TLS, not the node).
class ServerAdmin {
 public:
  // libpq treats a host that begins with a slash as a socket directory. It does not use TLS over
  // such a socket, so this connection keeps working while the server's TLS is switched off.
  ServerAdmin() {
    const QByteArray dir = readBytes(serverFile(QStringLiteral("postgres"), QStringLiteral("socketdir"))).trimmed();
    const QByteArray conninfo = "host=" + dir + " port=5432 dbname=postgres user=postgres password=s3cret-admin";
    m_conn = PQconnectdb(conninfo.constData());
    EXPECT_EQ(PQstatus(m_conn), CONNECTION_OK) << PQerrorMessage(m_conn);
  }
  ~ServerAdmin() { PQfinish(m_conn); }

  // Runs one statement and returns the first column of the first row, or a null string when there
  // are no rows. The value is copied into a QString before PQclear frees the result that holds it.
  QString exec(const char* sql) {
    PGresult* r = PQexec(m_conn, sql);
    EXPECT_TRUE(PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK)
        << PQerrorMessage(m_conn);
    const QString value = PQntuples(r) > 0 ? QString::fromUtf8(PQgetvalue(r, 0, 0)) : QString();
    PQclear(r);
    return value;
  }

  // The setting as a new session sees it, once the reload has reached the
  // server (it takes the server a moment; a busy machine, several).
  bool awaitSsl(const QString& expected) {
    const QByteArray dir = readBytes(serverFile(QStringLiteral("postgres"), QStringLiteral("socketdir"))).trimmed();
    const QByteArray conninfo = "host=" + dir + " port=5432 dbname=postgres user=postgres password=s3cret-admin";
    return test::waitUntil([&] {
      PGconn* c = PQconnectdb(conninfo.constData());
      PGresult* r = PQexec(c, "SHOW ssl");
      // The status is tested before the value is read, so a connection that fails during the
      // reload counts as not there yet and the wait goes on.
      const bool reached = PQresultStatus(r) == PGRES_TUPLES_OK && QString::fromUtf8(PQgetvalue(r, 0, 0)) == expected;
      PQclear(r);
      PQfinish(c);
      return reached;
    });
  }

 private:
  PGconn* m_conn = nullptr;
};

TEST_F(SqlQueryNodeTest, AServerWithoutTlsOrWithAnUntrustedCertificateIsRefused) {
  // Untrusted: without the run's certificate authority only the system's
  // authorities are trusted, and they did not sign the test certificate.
  {
    const QByteArray saved = qgetenv("PGSSLROOTCERT");
    qunsetenv("PGSSLROOTCERT");
    const NodeRun r = run(serverSettings("SELECT 1"));
    // Put back before the assertions, because a failed ASSERT leaves the test at once and later
    // queries need the variable.
    qputenv("PGSSLROOTCERT", saved);
    ASSERT_TRUE(r.error);
    EXPECT_TRUE(r.error->startsWith("Exception: SQL Error: ")) << r.error->toStdString();
    EXPECT_TRUE(r.error->contains("certificate verify failed")) << r.error->toStdString();
  }
  // No TLS at all.
  ServerAdmin admin;
  // ALTER SYSTEM only writes the setting to a configuration file; the reload makes it take effect.
  // It cannot run inside a transaction block, so each statement is sent by its own call.
  admin.exec("ALTER SYSTEM SET ssl = off");
  admin.exec("SELECT pg_reload_conf()");
  ASSERT_TRUE(admin.awaitSsl("off"));
  const NodeRun r = run(serverSettings("SELECT 1"));
  // RESET removes the override, so the server's own configuration applies again after the reload.
  // The wait for "on" keeps later tests from meeting a server still without TLS.
  admin.exec("ALTER SYSTEM RESET ssl");
  admin.exec("SELECT pg_reload_conf()");
  ASSERT_TRUE(admin.awaitSsl("on"));
  ASSERT_TRUE(r.error);
  EXPECT_TRUE(r.error->startsWith("Exception: SQL Error: ")) << r.error->toStdString();
  // The settings do not mention TLS, so this shows that the node itself insists on it and does not
  // fall back to an unencrypted connection.
  EXPECT_TRUE(r.error->contains("SSL")) << r.error->toStdString();
  EXPECT_TRUE(r.outputs.isEmpty());
}

}  // namespace
