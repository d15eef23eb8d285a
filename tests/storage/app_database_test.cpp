/*
 * These tests drive the SQLite store through its own operations and then check the file it leaves
 * with a separate raw connection, so the schema is judged apart from the store's code. They cover
 * the layout of a fresh file, the constraints SQLite enforces, the upgrade of older files, and the
 * workflow, chat and log operations. The store's operations are tasks that each test runs to their
 * end with awaitTask before it looks at the outcome. Tests that go on to inspect the file first
 * close the store or let it go out of scope.
 */
#include "storage_test_support.h"

#include "await_task.h"

#include "core/app_error.h"
#include "platform/documents_dir.h"

#include <QFile>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace vantrell;
using namespace vantrell::test;

namespace {

const QString kNow = QStringLiteral("CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)");

struct ColumnInfo {
  QString name;
  QString type;
  bool notNull;
  std::optional<QString> defaultValue;
  int pk;
  // Lets whole column lists be compared with EXPECT_EQ, so the order of the columns counts as
  // well.
  bool operator==(const ColumnInfo&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// ColumnInfo; otherwise a failed comparison prints raw bytes.
void PrintTo(const ColumnInfo& c, std::ostream* out) {
  *out << c.name.toStdString() << " " << c.type.toStdString() << (c.notNull ? " NOT NULL" : "")
       << " default=" << (c.defaultValue ? c.defaultValue->toStdString() : "<none>") << " pk=" << c.pk;
}

std::vector<ColumnInfo> tableInfo(SQLite::Database& db, const std::string& table) {
  SQLite::Statement q(db, "PRAGMA table_info(\"" + table + "\")");
  std::vector<ColumnInfo> columns;
  while (q.executeStep()) {
    std::optional<QString> dflt;
    // NULL stands for no default and must stay apart from any default text.
    if (!q.getColumn(4).isNull()) dflt = QString::fromStdString(q.getColumn(4).getString());
    columns.push_back({QString::fromStdString(q.getColumn(1).getString()),
                       QString::fromStdString(q.getColumn(2).getString()), q.getColumn(3).getInt() != 0, dflt,
                       q.getColumn(5).getInt()});
  }
  return columns;
}

// Fresh and migrated files are both held against this one list, so the two ways of getting the
// table have to agree.
const std::vector<ColumnInfo> kExecutionLogsColumns = {
    {"id", "INTEGER", true, std::nullopt, 1},
    {"workflow_id", "TEXT", true, std::nullopt, 0},
    {"message", "TEXT", true, std::nullopt, 0},
    {"is_error", "INTEGER", true, QStringLiteral("0"), 0},
    {"timestamp", "INTEGER", true, kNow, 0},
    // the recorded run a line belongs to; added to files of earlier versions
    {"run_id", "TEXT", false, std::nullopt, 0},
};

// The layout a file of version 1 or 2 has: everything but the run log.
void buildOldFile(const QString& path, int version) {
  // Plain SQL is used because the store itself would create the current layout.
  SQLite::Database db = rawConnection(path);
  db.exec(
      "CREATE TABLE \"chat_sessions\" (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
      "\"title\" TEXT NOT NULL DEFAULT 'Neue Unterhaltung', "
      "\"created_at\" INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)))");
  db.exec(
      "CREATE TABLE \"chat_messages\" (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
      "\"session_id\" INTEGER NOT NULL REFERENCES chat_sessions (id), \"role\" TEXT NOT NULL, "
      "\"text_content\" TEXT NOT NULL, "
      "\"timestamp\" INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)))");
  db.exec(
      "CREATE TABLE \"saved_workflows\" (\"id\" TEXT NOT NULL PRIMARY KEY, \"name\" TEXT NOT NULL, "
      "\"content_json\" TEXT NOT NULL, \"is_active\" INTEGER NOT NULL DEFAULT 0 CHECK (\"is_active\" IN (0, 1)), "
      "\"updated_at\" INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)))");
  // The explicit id also moves the AUTOINCREMENT counter to 7, which is why the next session
  // inserted after the migration must get 8.
  db.exec("INSERT INTO chat_sessions (id, title, created_at) VALUES (7, 'Alte Sitzung', 1700000000)");
  db.exec(
      "INSERT INTO chat_messages (session_id, role, text_content, timestamp) VALUES "
      "(7, 'user', 'Hallo', 1700000001), (7, 'ai', 'Guten Tag', 1700000002)");
  // Without a column list the values follow the table's order: id, name, content_json, is_active,
  // updated_at.
  db.exec(
      "INSERT INTO saved_workflows VALUES ('0b7f6a1e-3c1d-4b8e-9a57-1f2e3d4c5b6a', 'Import', '{\"nodes\":[]}', 1, "
      "1700000003)");
  // SQLite keeps this number in the file header. It is the one thing that differs between the two
  // old files built here.
  db.exec("PRAGMA user_version = " + std::to_string(version));
}

// The JSON is derived from the name, so a replaced row shows in its content too: "second" gives
// {"name":"second"}. Nothing is escaped, so names must not contain quotes or backslashes.
SavedWorkflow workflow(const QString& id, const QString& name, bool active, qint64 updatedSecs) {
  return SavedWorkflow{id, name, QStringLiteral("{\"name\":\"") + name + QStringLiteral("\"}"), active,
                       QDateTime::fromSecsSinceEpoch(updatedSecs)};
}

// Fills the three columns a message must be given. A test can then reset one of them to get an
// insert that lacks just that column.
ChatMessagesCompanion message(qint64 session, const QString& role, const QString& text) {
  ChatMessagesCompanion m;
  m.sessionId = session;
  m.role = role;
  m.textContent = text;
  return m;
}

}  // namespace

TEST(AppDatabaseSchema, FreshFileIsCreatedLazilyWithTheExactSchemaInWalModeAtVersion3) {
  const QString path = AppDatabase::defaultPath();
  EXPECT_EQ(path, documentsDir() + QStringLiteral("/vantrell_studio.sqlite"));
  // A file left at the default path by another test would make the check for lazy opening fail.
  QFile::remove(path);
  {
    // The block ends the store before the raw connection reads the file.
    AppDatabase store;
    EXPECT_FALSE(QFile::exists(path)) << "nothing is opened before the first operation";
    // A read is enough to create the file and its whole schema.
    awaitTask(store.getAllLogs());
    EXPECT_TRUE(QFile::exists(path));
  }

  SQLite::Database db = rawConnection(path);
  EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), 3);
  // WAL mode is recorded in the file itself, so a second connection sees it.
  EXPECT_EQ(queryText(db, "PRAGMA journal_mode"), QStringLiteral("wal"));

  std::vector<std::string> tables;
  // Ordering by rowid gives the order of creation. sqlite_sequence is left out because SQLite adds
  // it by itself for AUTOINCREMENT.
  SQLite::Statement t(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence' ORDER BY rowid");
  while (t.executeStep()) tables.push_back(t.getColumn(0).getString());
  EXPECT_EQ(tables, (std::vector<std::string>{"chat_sessions", "chat_messages", "saved_workflows", "execution_logs",
                                              "trigger_health", "recorded_runs", "recorded_nodes",
                                              "recorded_values"}));

  // Defaults are SQL text, so a text default carries its quotes. The three recorded_ tables are
  // checked by name above, not column by column here.
  const std::vector<std::pair<std::string, std::vector<ColumnInfo>>> expected = {
      {"chat_sessions",
       {{"id", "INTEGER", true, std::nullopt, 1},
        {"title", "TEXT", true, QStringLiteral("'Neue Unterhaltung'"), 0},
        {"created_at", "INTEGER", true, kNow, 0}}},
      {"chat_messages",
       {{"id", "INTEGER", true, std::nullopt, 1},
        {"session_id", "INTEGER", true, std::nullopt, 0},
        {"role", "TEXT", true, std::nullopt, 0},
        {"text_content", "TEXT", true, std::nullopt, 0},
        {"timestamp", "INTEGER", true, kNow, 0}}},
      {"saved_workflows",
       {{"id", "TEXT", true, std::nullopt, 1},
        {"name", "TEXT", true, std::nullopt, 0},
        {"content_json", "TEXT", true, std::nullopt, 0},
        {"is_active", "INTEGER", true, QStringLiteral("0"), 0},
        {"updated_at", "INTEGER", true, kNow, 0}}},
      {"execution_logs", kExecutionLogsColumns},
      {"trigger_health",
       {{"trigger_key", "TEXT", true, std::nullopt, 1},
        {"workflow_id", "TEXT", true, std::nullopt, 0},
        {"node_id", "TEXT", true, std::nullopt, 0},
        {"kind", "TEXT", true, std::nullopt, 0},
        {"armed_at", "INTEGER", false, std::nullopt, 0},
        {"last_fired_at", "INTEGER", false, std::nullopt, 0},
        {"runs_started", "INTEGER", true, QStringLiteral("0"), 0},
        {"last_error", "TEXT", true, QStringLiteral("''"), 0}}},
  };
  for (const auto& [table, columns] : expected) EXPECT_EQ(tableInfo(db, table), columns) << table;

  // Integer ids are AUTOINCREMENT (never reused), the text id is not.
  for (const char* table : {"chat_sessions", "chat_messages", "execution_logs"})
    EXPECT_TRUE(queryText(db, std::string("SELECT sql FROM sqlite_master WHERE name = '") + table + "'")
                    .contains(QStringLiteral("AUTOINCREMENT")))
        << table;
  // table_info does not report AUTOINCREMENT, hence the search in the stored CREATE TABLE text.
  EXPECT_FALSE(queryText(db, "SELECT sql FROM sqlite_master WHERE name = 'saved_workflows'")
                   .contains(QStringLiteral("AUTOINCREMENT")));

  // session_id is a declared foreign key; enforcement stays off.
  SQLite::Statement fk(db, "PRAGMA foreign_key_list(chat_messages)");
  ASSERT_TRUE(fk.executeStep());
  EXPECT_EQ(fk.getColumn(2).getString(), "chat_sessions");
  EXPECT_EQ(fk.getColumn(3).getString(), "session_id");
  EXPECT_EQ(fk.getColumn(4).getString(), "id");
  // No second row: this is the table's only foreign key.
  EXPECT_FALSE(fk.executeStep());
}

// The rows go in through the raw connection, so what refuses them is the file's own constraints
// and not a check in the store.
TEST(AppDatabaseSchema, ConstraintsRefuseBadRows) {
  const QString path = freshDbPath();
  {
    AppDatabase store(path);
    awaitTask(store.getAllLogs());  // creates the file
  }
  SQLite::Database db = rawConnection(path);
  // Each statement breaks one rule. The last one matters because SQLite accepts NULL in a primary
  // key that is not an INTEGER one unless the column is also declared NOT NULL.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"INSERT INTO saved_workflows VALUES ('a', 'n', '{}', 2, 0)", "CHECK constraint failed"},
      {"INSERT INTO execution_logs (workflow_id, message, is_error) VALUES ('w', 'm', -1)", "CHECK constraint failed"},
      {"INSERT INTO chat_sessions (title) VALUES (NULL)", "NOT NULL constraint failed: chat_sessions.title"},
      {"INSERT INTO chat_messages (session_id, role) VALUES (1, 'user')",
       "NOT NULL constraint failed: chat_messages.text_content"},
      {"INSERT INTO saved_workflows (id, name, content_json) VALUES (NULL, 'n', '{}')",
       "NOT NULL constraint failed: saved_workflows.id"},
  };
  for (const auto& [sql, error] : cases) {
    try {
      db.exec(sql);
      // This records a failure without throwing, so the handler below does not swallow it and the
      // remaining cases still run.
      ADD_FAILURE() << "accepted: " << sql;
    } catch (const SQLite::Exception& e) {
      EXPECT_NE(std::string(e.what()).find(error), std::string::npos) << sql << " -> " << e.what();
    }
  }
}

// The parameter is the version number written into the old file.
class AppDatabaseMigration : public ::testing::TestWithParam<int> {};

TEST_P(AppDatabaseMigration, OldFileGainsTheRunLogAndKeepsItsData) {
  const QString path = freshDbPath();
  buildOldFile(path, GetParam());

  AppDatabase store(path);
  // The store opens its file at the first operation, so this call is also the one that runs the
  // migration.
  const auto wf = awaitTask(store.getWorkflowById(QStringLiteral("0b7f6a1e-3c1d-4b8e-9a57-1f2e3d4c5b6a")));
  ASSERT_TRUE(wf.has_value());
  EXPECT_EQ(wf->name, QStringLiteral("Import"));
  EXPECT_EQ(wf->contentJson, QStringLiteral("{\"nodes\":[]}"));
  EXPECT_TRUE(wf->isActive);
  EXPECT_EQ(wf->updatedAt.toSecsSinceEpoch(), 1700000003);

  const auto messages = awaitTask(store.getMessagesForSession(7));
  ASSERT_EQ(messages.size(), 2);
  EXPECT_EQ(messages[0].textContent, QStringLiteral("Hallo"));
  EXPECT_EQ(messages[1].role, QStringLiteral("ai"));

  const qint64 id = awaitTask(store.insertLog(logRow(QStringLiteral("wf"), QStringLiteral("after migration"))));
  // The first id shows that the run log was newly created and starts empty.
  EXPECT_EQ(id, 1);
  // New rows continue after the old ones.
  EXPECT_EQ(awaitTask(store.insertSession({})), 8);
  // The store has to be done with the file before the raw connection inspects the result.
  awaitTask(store.close());

  SQLite::Database db = rawConnection(path);
  EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), 3);
  EXPECT_EQ(tableInfo(db, "execution_logs"), kExecutionLogsColumns);
  // Only the number of columns is checked here; the fresh-file test lists the same eight in full.
  EXPECT_EQ(tableInfo(db, "trigger_health").size(), 8u);
  EXPECT_EQ(queryText(db, "SELECT title FROM chat_sessions WHERE id = 7"), QStringLiteral("Alte Sitzung"));
}

INSTANTIATE_TEST_SUITE_P(FromVersions, AppDatabaseMigration, ::testing::Values(1, 2));

TEST(AppDatabaseWorkflows, SaveUpsertsGetFindsDeleteKeepsLogs) {
  const QString path = freshDbPath();
  AppDatabase store(path);
  const QString id = QStringLiteral("5d9e2c4a-8f1b-4e3a-b6c7-0a1b2c3d4e5f");

  // An unknown id gives an empty result, not an exception.
  EXPECT_FALSE(awaitTask(store.getWorkflowById(id)).has_value());

  awaitTask(store.saveWorkflow(workflow(id, QStringLiteral("first"), false, 1700000000)));
  // Same id as before: every field of the first save must be replaced, and no second row may
  // appear.
  awaitTask(store.saveWorkflow(workflow(id, QStringLiteral("second"), true, 1700000100)));
  // An inactive workflow that getActiveWorkflows must leave out and the later delete must not
  // touch.
  awaitTask(store.saveWorkflow(workflow(QStringLiteral("other"), QStringLiteral("other"), false, 1700000050)));

  const auto saved = awaitTask(store.getWorkflowById(id));
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->name, QStringLiteral("second"));
  EXPECT_EQ(saved->contentJson, QStringLiteral("{\"name\":\"second\"}"));
  EXPECT_TRUE(saved->isActive);
  EXPECT_EQ(saved->updatedAt, QDateTime::fromSecsSinceEpoch(1700000100));

  const auto active = awaitTask(store.getActiveWorkflows());
  ASSERT_EQ(active.size(), 1);
  EXPECT_EQ(active[0].id, id);

  awaitTask(store.insertLog(logRow(id, QStringLiteral("ran"))));
  awaitTask(store.deleteWorkflow(id));
  EXPECT_FALSE(awaitTask(store.getWorkflowById(id)).has_value());
  // The log line outlives the workflow it belongs to.
  EXPECT_EQ(awaitTask(store.getAllLogs()).size(), 1);

  awaitTask(store.close());
  SQLite::Database db = rawConnection(path);
  // Three saves made two rows, as two shared an id, and the delete took one: "other" is left.
  EXPECT_EQ(db.execAndGet("SELECT count(*) FROM saved_workflows").getInt(), 1);
}

TEST(AppDatabaseChat, DeletingASessionRemovesItsMessagesOnly) {
  AppDatabase store(freshDbPath());
  const qint64 a = awaitTask(store.insertSession({}));
  ChatSessionsCompanion named;
  named.title = QStringLiteral("Zweite");
  const qint64 b = awaitTask(store.insertSession(named));
  // The messages of both sessions alternate, so a delete that removed a run of neighbouring rows
  // instead of matching the session would be caught.
  awaitTask(store.insertMessage(message(a, QStringLiteral("user"), QStringLiteral("a1"))));
  awaitTask(store.insertMessage(message(b, QStringLiteral("user"), QStringLiteral("b1"))));
  awaitTask(store.insertMessage(message(a, QStringLiteral("ai"), QStringLiteral("a2"))));
  awaitTask(store.insertMessage(message(b, QStringLiteral("ai"), QStringLiteral("b2"))));

  awaitTask(store.deleteSession(a));

  EXPECT_TRUE(awaitTask(store.getMessagesForSession(a)).isEmpty());
  const auto kept = awaitTask(store.getMessagesForSession(b));
  ASSERT_EQ(kept.size(), 2);
  EXPECT_EQ(kept[0].textContent, QStringLiteral("b1"));
  EXPECT_EQ(kept[1].textContent, QStringLiteral("b2"));

  // The watch delivers its rows some time after it is created, so the test waits for loading to
  // end before it reads them.
  auto sessions = store.watchAllSessions();
  ASSERT_TRUE(test::waitUntil([&] { return !sessions->state().isLoading(); }));
  ASSERT_EQ(sessions->rows().size(), 1);
  EXPECT_EQ(sessions->rows()[0].id, b);
  EXPECT_EQ(sessions->rows()[0].title, QStringLiteral("Zweite"));
}

TEST(AppDatabaseValues, DefaultsApplyAndDateTimesAreWholeLocalSeconds) {
  AppDatabase store(freshDbPath());
  // Taken before and after the inserts, these two bound the times the database fills in. Whole
  // seconds are used because the stored defaults have no finer part.
  const qint64 before = QDateTime::currentSecsSinceEpoch();
  const qint64 session = awaitTask(store.insertSession({}));
  awaitTask(store.insertLog(logRow(QStringLiteral("wf"), QStringLiteral("defaulted"))));
  const qint64 after = QDateTime::currentSecsSinceEpoch();

  ExecutionLogsCompanion given = logRow(QStringLiteral("wf"), QStringLiteral("given"));
  // 789 ms past the second, chosen so that cutting off and rounding differ: 1769868309789 must
  // come back as 1769868309000, not as 1769868310000.
  const QDateTime withMillis = QDateTime::fromMSecsSinceEpoch(1769868309789);
  given.timestamp = withMillis;
  given.isError = true;
  awaitTask(store.insertLog(given));

  auto sessions = store.watchAllSessions();
  ASSERT_TRUE(test::waitUntil([&] { return sessions->state().hasValue(); }));
  const ChatSession s = sessions->rows().at(0);
  EXPECT_EQ(s.id, session);
  EXPECT_EQ(s.title, QStringLiteral("Neue Unterhaltung"));
  EXPECT_EQ(s.createdAt.timeSpec(), Qt::LocalTime);
  EXPECT_EQ(s.createdAt.time().msec(), 0);
  EXPECT_GE(s.createdAt.toSecsSinceEpoch(), before);
  EXPECT_LE(s.createdAt.toSecsSinceEpoch(), after);

  const auto logs = awaitTask(store.getAllLogs());
  ASSERT_EQ(logs.size(), 2);
  EXPECT_FALSE(logs[0].isError);
  EXPECT_GE(logs[0].timestamp.toSecsSinceEpoch(), before);
  EXPECT_LE(logs[0].timestamp.toSecsSinceEpoch(), after);
  EXPECT_TRUE(logs[1].isError);
  EXPECT_EQ(logs[1].timestamp, QDateTime::fromMSecsSinceEpoch(1769868309000));
  // Comparing two QDateTime values compares moments only, so the time spec needs its own check.
  EXPECT_EQ(logs[1].timestamp.timeSpec(), Qt::LocalTime);
}

TEST(AppDatabaseValues, InsertWithoutARequiredColumnIsRefusedBeforeAnySql) {
  const QString path = freshDbPath();
  AppDatabase store(path);

  struct Case {
    // The awaiting happens inside the callable, so an error surfaces in the same try block whether
    // the call throws at once or its task fails. queueLog has nothing to await and must throw
    // directly.
    std::function<void()> insert;
    QString column;
  };
  ExecutionLogsCompanion noWorkflow;
  noWorkflow.message = QStringLiteral("m");
  ExecutionLogsCompanion noMessage;
  noMessage.workflowId = QStringLiteral("w");
  // Starts from a complete message and clears one field, so the error can only be about that
  // column.
  ChatMessagesCompanion noRole = message(1, QStringLiteral("user"), QStringLiteral("t"));
  noRole.role.reset();
  ChatMessagesCompanion noSession = message(1, QStringLiteral("user"), QStringLiteral("t"));
  noSession.sessionId.reset();

  // The lambdas hold references to the store and the rows above, which therefore have to outlive
  // this list.
  const std::vector<Case> cases = {
      {[&] { awaitTask(store.insertLog(noWorkflow)); }, QStringLiteral("workflow_id")},
      {[&] { awaitTask(store.insertLog(noMessage)); }, QStringLiteral("message")},
      {[&] { store.queueLog(noWorkflow); }, QStringLiteral("workflow_id")},
      {[&] { awaitTask(store.insertMessage(noRole)); }, QStringLiteral("role")},
      {[&] { awaitTask(store.insertMessage(noSession)); }, QStringLiteral("session_id")},
  };
  for (const Case& c : cases) {
    try {
      c.insert();
      ADD_FAILURE() << "accepted an insert without " << c.column.toStdString();
    } catch (const AppError& e) {
      // The error must name the column that is missing, for instance "column role", and not merely
      // report some failure.
      EXPECT_TRUE(e.message().contains(QStringLiteral("column ") + c.column)) << e.message().toStdString();
    }
  }
  // Not even the file was opened.
  EXPECT_FALSE(QFile::exists(path));
}
