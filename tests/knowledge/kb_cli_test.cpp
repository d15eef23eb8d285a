// vantrell-cli kb: create, import, search and list against the app's
// knowledge base in the (isolated) documents folder, as a separate process.

#include "full_disk.h"
#include "knowledge_test_support.h"
#include "test_env.h"
#include "wait_until.h"

#include "knowledge/vector_store.h"

#include <QDir>
#include <QProcess>

#include <SQLiteCpp/Database.h>

#include <gtest/gtest.h>

using namespace vantrell;

namespace {

// Runs the command-line program as a child process and checks what a user or script sees of it:
// exit status, standard output and error text. Each call to cli() is a process of its own, so
// whatever one command stores must reach disk before the next can find it. The test is one chain:
// the shelf made first is filled, searched and listed, and the failing commands at the end reuse
// its name and file.
struct Result {
  int status;
  QString out;
  QString err;
};

Result cli(const QStringList& args,
           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
  QProcess p;
  p.setProcessEnvironment(environment);
  p.start(VANTRELL_CLI, args);
  p.waitForFinished(120000);
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

TEST(KbCliTest, CreatesImportsSearchesAndListsThroughTheAppsStore) {
  // The folder outlives a test, so it is emptied first; the id "1", the two search hits and the
  // single listed shelf below hold only for a new store.
  QDir(VectorStore::defaultPath()).removeRecursively();
  const QString model = VANTRELL_TINY_EMBED_PATH;
  const QString file = test::freshDir() + "/manual.txt";
  test::writeFile(file, "The boiler needs a yearly service.\n\nReset the thermostat by holding the button.\n\n"
                        "Invoices are due at the end of the month.\n");

  EXPECT_EQ(cli({"kb", "create", "Manuals"}).out.trimmed(), "1");
  // The program receives a backslash and an n, a regex for a line feed. The blank lines between
  // the paragraphs yield no chunk, which leaves 3.
  const Result imported = cli({"kb", "import", "Manuals", file, "--model", model, "--recipe", "regex:\\n"});
  EXPECT_EQ(imported.status, 0) << imported.err.toStdString();
  // Not a terminal: a plain progress line, then the result.
  EXPECT_EQ(imported.out.trimmed(), "embedded 3 of 3 chunks\nimported manual.txt: 3 chunks");

  const Result found = cli({"kb", "search", "1", "Reset the thermostat by holding the button.", "--model", model,
                            "--top", "2"});
  EXPECT_EQ(found.status, 0) << found.err.toStdString();
  const QStringList lines = found.out.trimmed().split('\n');
  // Stops the test here if the output is short, since lines[0] is read next.
  ASSERT_EQ(lines.size(), 2);
  // The question repeats a stored chunk word for word, so both have the same vector and the
  // distance is 0.
  EXPECT_EQ(lines[0].toStdString(), "0.0000\tmanual.txt\tReset the thermostat by holding the button.");
  EXPECT_EQ(cli({"kb", "list"}).out, "1\tManuals\t1 documents\n");

  struct Case {
    QStringList args;
    int status;
    QString err;
  };
  // Commands that are put together wrongly end with 2, those that fail while running with 1. Only
  // the start of the error text is compared, as some messages go on with details.
  const std::vector<Case> failures = {
      {{"kb", "search", "Nope", "x", "--model", model}, 1, "vantrell-cli: Exception: no bookshelf named Nope\n"},
      {{"kb", "import", "Manuals", file}, 2, "vantrell-cli: --model FILE is required\n"},
      {{"kb", "import", "Manuals", file, "--model", model, "--recipe", "fixed:0:1"}, 2, "vantrell-cli: --recipe is"},
      {{"kb", "import", "Manuals", file + ".missing", "--model", model}, 1, "vantrell-cli: Exception: Cannot open file"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const Result r = cli(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.err.startsWith(c.err)) << r.err.toStdString();
  }
}

// An import into a knowledge base on a full disk (the documents folder on a
// tmpfs filled to its last byte) says that the disk is full, not only that
// SQLite met "disk I/O error".
TEST(KbCliTest, AnImportOntoAFullDiskSaysThereIsNoSpace) {
  test::FullDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << disk.refusal().toStdString();
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("HOME", disk.folder("home"));
  environment.insert("XDG_CONFIG_HOME", test::freshDir("config"));
  disk.folder("home/Documents");
  ASSERT_EQ(cli({"kb", "create", "Manuals"}, environment).out.trimmed(), "1");
  const QString file = test::freshDir() + "/manual.txt";
  test::writeFile(file, "The boiler needs a yearly service.\n\nReset the thermostat by holding the button.\n");
  ASSERT_TRUE(disk.fill());

  const Result imported =
      cli({"kb", "import", "Manuals", file, "--model", VANTRELL_TINY_EMBED_PATH, "--recipe", "regex:\\n"}, environment);
  EXPECT_EQ(imported.status, 1);
  EXPECT_TRUE(imported.err.startsWith("vantrell-cli: No space left on device")) << imported.err.toStdString();
}

// With a model named like nomic's, the import stores "search_document: " and
// the passage and the search asks with "search_query: " and the question: a
// A PDF's hit names the page its chunk came from, as the chat's sources do.
TEST(KbCliTest, APdfsHitNamesItsPage) {
  QDir(VectorStore::defaultPath()).removeRecursively();
  const QString file = test::freshDir() + "/report.pdf";
  test::writeFile(file, test::makePdf({"The boiler needs a yearly service.", "", "Invoices QX-7731 are due monthly."}));
  ASSERT_EQ(cli({"kb", "create", "Reports"}).status, 0);
  const Result imported =
      cli({"kb", "import", "Reports", file, "--model", VANTRELL_TINY_EMBED_PATH, "--recipe", "regex:\\n"});
  ASSERT_EQ(imported.status, 0) << imported.err.toStdString();
  const Result found = cli({"kb", "search", "Reports", "QX-7731", "--model", VANTRELL_TINY_EMBED_PATH, "--top", "1"});
  ASSERT_EQ(found.status, 0) << found.err.toStdString();
  const QStringList fields = found.out.trimmed().split('\t');
  ASSERT_EQ(fields.size(), 3) << found.out.toStdString();
  EXPECT_EQ(fields[1], "report.pdf, p. 3");
  EXPECT_TRUE(fields[2].contains("QX-7731")) << found.out.toStdString();
}

// search for a chunk's own text finds it at the distance between the two
// prefixed texts, not at 0.
TEST(KbCliTest, AModelThatExpectsPrefixesGetsThemOnBothSides) {
  QDir(VectorStore::defaultPath()).removeRecursively();
  const QString model = VANTRELL_TINY_EMBED_NOMIC_PATH;
  // Short: the prefixes weigh the more in the pooled vector.
  const QString text = "Thermostat reset.";
  const QString file = test::freshDir() + "/manual.txt";
  test::writeFile(file, text.toUtf8());
  ASSERT_EQ(cli({"kb", "create", "Manuals"}).status, 0);
  const Result imported = cli({"kb", "import", "Manuals", file, "--model", model});
  ASSERT_EQ(imported.status, 0) << imported.err.toStdString();

  const double expected =
      1.0 - test::dot(test::plainEmbedding("search_query: " + text), test::plainEmbedding("search_document: " + text));
  ASSERT_GT(expected, 0.005);  // the prefixes make a difference that shows
  const Result found = cli({"kb", "search", "Manuals", text, "--model", model, "--top", "1"});
  ASSERT_EQ(found.status, 0) << found.err.toStdString();
  const QStringList fields = found.out.trimmed().split('\t');
  ASSERT_EQ(fields.size(), 3) << found.out.toStdString();
  EXPECT_NEAR(fields[0].toDouble(), expected, 2e-4);
  EXPECT_EQ(fields[2], text);
}

}  // namespace

// A knowledge base from before the keyword index, its build killed (SIGKILL)
// once the child has reported a committed batch: the next open finishes the
// build, and the index holds every chunk once.
TEST(KbCliTest, AKeywordIndexBuildKilledHalfwayIsFinishedByTheNextOpen) {
  QDir(VectorStore::defaultPath()).removeRecursively();
  const QString dir = VectorStore::defaultPath();
  const int count = 40 * VectorStore::kKeywordBatch;
  {
    VectorStore store(dir);
    const qint64 collection = test::awaitTask(store.putCollection({0, "Big", "", ""}));
    QList<DocumentChunk> chunks;
    for (int i = 0; i < count; ++i)
      chunks.append({0, QStringLiteral("entry tag%1 shared").arg(i), test::unitVector(i % 50, 8), 0, std::nullopt});
    KnowledgeDocument d;
    d.fileName = "big.txt";
    d.importDate = QDateTime::fromMSecsSinceEpoch(1700000000000);
    d.collectionId = collection;
    test::awaitTask(store.putDocument(d, chunks));
    test::awaitTask(store.close());
  }
  const std::string file = (dir + "/knowledge.sqlite").toStdString();
  {
    SQLite::Database db(file, SQLite::OPEN_READWRITE);
    for (const char* sql : {"DROP TRIGGER chunk_keywords_insert", "DROP TRIGGER chunk_keywords_delete",
                            "DROP TRIGGER chunk_keywords_update", "DROP TABLE chunk_keywords",
                            "PRAGMA user_version = 1"})
      db.exec(sql);
  }

  QProcess child;
  child.start(VANTRELL_CLI, {"kb", "list"});
  QString out;
  bool reported = false;
  ASSERT_TRUE(test::waitUntil([&] {
    child.waitForReadyRead(10);
    out += QString::fromUtf8(child.readAllStandardOutput());
    reported = out.contains(QStringLiteral(" of %1 chunks\n").arg(count));
    return reported || child.state() != QProcess::Running;
  }));
  ASSERT_TRUE(reported) << out.toStdString();
  child.kill();
  child.waitForFinished();
  {
    SQLite::Database db(file, SQLite::OPEN_READONLY);
    SCOPED_TRACE("killed with " +
                 std::to_string(db.execAndGet("SELECT COUNT(*) FROM chunk_keywords_docsize").getInt64()) +
                 " chunks indexed");
  }

  VectorStore store(dir);
  test::awaitTask(store.finishKeywordIndex());
  SQLite::Database db(file, SQLite::OPEN_READONLY);
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM chunk_keywords_docsize").getInt64(), count);
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM knowledge_meta WHERE key LIKE 'keyword_build_%'").getInt64(), 0);
  // Each chunk once: its own tag finds it alone.
  for (int i : {0, count / 2, count - 1}) {
    const QString tag = QStringLiteral("tag%1").arg(i);
    const auto hits = test::awaitTask(store.searchChunks(tag, test::unitVector(1, 8), 5, std::nullopt, SearchMode::keywordsOnly));
    ASSERT_EQ(hits.size(), 1) << tag.toStdString();
    EXPECT_EQ(hits[0].chunk.content, QStringLiteral("entry %1 shared").arg(tag));
  }
}
