// The run log and the knowledge base against a writer killed at a random
// moment, and against the app and the CLI writing at once. The other writer
// is vantrell-cli, working on the app's files in the test's documents folder.
//
// Kill moments come from a fixed seed (printed with every failure): a random
// delay after the child's "started" line (or its start), no longer than a
// whole uninterrupted run of the same work took on this machine just before.

#include "storage_test_support.h"
#include "../knowledge/knowledge_test_support.h"

#include "await_task.h"

#include "knowledge/vector_index.h"
#include "knowledge/vector_index_file.h"
#include "knowledge/vector_store.h"
#include "storage/app_database.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

using namespace vantrell;
using namespace vantrell::test;

namespace {

constexpr quint32 kSeed = 20261217;

struct ChildRun {
  bool killed = false;
  int exitCode = -1;
  QStringList out;
  QString err;
  qint64 startedAtMs = 0;  // when the started line came, from the start
  qint64 elapsedMs = 0;    // from the start to the end
  // Time from the started line (or the start) to the end.
  qint64 afterStartedMs() const { return elapsedMs - startedAtMs; }
};

// Runs vantrell-cli with `args`. With a `started` line, the clock starts when
// the child prints it. The child is killed with SIGKILL `killAfterMs` later
// if it is still running then (never, when negative). Standard output is read
// all along, so that a full pipe never stalls the child.
ChildRun runCli(const QStringList& args, const QString& started, int killAfterMs) {
  QProcess child;
  child.start(QStringLiteral(VANTRELL_CLI), args);  // inherits the isolated HOME
  ChildRun run;
  if (!child.waitForStarted(30000)) {
    ADD_FAILURE() << "vantrell-cli did not start";
    return run;
  }
  QByteArray pending;
  const auto readLines = [&] {
    pending += child.readAllStandardOutput();
    qsizetype end;
    while ((end = pending.indexOf('\n')) >= 0) {
      run.out.append(QString::fromUtf8(pending.left(end)));
      pending.remove(0, end + 1);
    }
  };
  QElapsedTimer clock;
  clock.start();
  // The limits only turn a hang into a failure: on a machine busy with other
  // work an import of the tiny model can take minutes.
  if (!started.isEmpty()) {
    QDeadlineTimer limit(300000);
    while (!run.out.contains(started) && child.state() == QProcess::Running && !limit.hasExpired()) {
      child.waitForReadyRead(100);
      readLines();
    }
    run.startedAtMs = clock.elapsed();
  }
  const QDeadlineTimer killAt = killAfterMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(killAfterMs);
  const QDeadlineTimer limit(300000);
  while (child.state() == QProcess::Running && !killAt.hasExpired() && !limit.hasExpired()) {
    child.waitForReadyRead(int(std::clamp<qint64>(killAt.remainingTime(), 1, 100)));
    readLines();
  }
  if (child.state() == QProcess::Running) {
    child.kill();
    run.killed = true;
  }
  child.waitForFinished(30000);
  run.elapsedMs = clock.elapsed();
  readLines();
  run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
  run.err = QString::fromUtf8(child.readAllStandardError());
  return run;
}

// The last count a log burst reported as on disk.
qint64 lastConfirmed(const QStringList& out) {
  qint64 confirmed = 0;
  for (const QString& line : out) {
    bool ok = false;
    const qint64 n = line.toLongLong(&ok);
    if (ok) confirmed = n;
  }
  return confirmed;
}

void removeRunLog() {
  for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(AppDatabase::defaultPath() + QLatin1String(suffix));
}

// The rows of one writer, in table order, must read "log-burst row 0 of
// total", "... row 1 ...", and so on without a gap. Gives their number.
qint64 checkGapFreePrefix(SQLite::Database& db, const QString& workflowId, qint64 total) {
  SQLite::Statement rows(db, "SELECT message FROM execution_logs WHERE workflow_id = ? ORDER BY id");
  rows.bind(1, workflowId.toStdString());
  qint64 count = 0;
  while (rows.executeStep()) {
    const std::string expected = "log-burst row " + std::to_string(count) + " of " + std::to_string(total);
    if (rows.getColumn(0).getString() != expected) {
      ADD_FAILURE() << workflowId.toStdString() << ": row " << count << " reads \"" << rows.getColumn(0).getString()
                    << "\"";
      return count;
    }
    ++count;
  }
  return count;
}

}  // namespace

// A run-log writer killed at any moment leaves a sound file holding, of its
// rows, exactly an unbroken prefix that includes every row it had reported as
// written; the rows of earlier writers are untouched and the store works on.
TEST(CrashConsistency, RunLogWriterKilledMidBurstLeavesAPrefixOfItsRows) {
  SCOPED_TRACE("seed " + std::to_string(kSeed));
  constexpr qint64 kRows = 50000;
  const QString total = QString::number(kRows);
  removeRunLog();

  // One whole burst: it must write every row, and its length sets the range
  // of the kill moments.
  const ChildRun whole = runCli({"log-burst", total, "--workflow-id", "whole"}, "started", -1);
  ASSERT_EQ(whole.exitCode, 0) << whole.err.toStdString();
  ASSERT_EQ(lastConfirmed(whole.out), kRows);
  std::map<QString, qint64> kept;
  kept["whole"] = kRows;

  QRandomGenerator random(kSeed);
  int interrupted = 0;
  for (int i = 0; i < 20; ++i) {
    const QString id = QStringLiteral("killed-%1").arg(i);
    const int delay = int(random.bounded(whole.afterStartedMs() + 1));
    SCOPED_TRACE("kill " + std::to_string(i) + " after " + std::to_string(delay) + " ms");
    const ChildRun run = runCli({"log-burst", total, "--workflow-id", id}, "started", delay);
    ASSERT_TRUE(run.out.contains("started")) << run.err.toStdString();
    if (run.killed) {
      ++interrupted;
    } else {
      ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    }

    SQLite::Database db = rawConnection(AppDatabase::defaultPath());
    ASSERT_EQ(queryText(db, "PRAGMA integrity_check"), QStringLiteral("ok"));
    const qint64 present = checkGapFreePrefix(db, id, kRows);
    EXPECT_GE(present, lastConfirmed(run.out)) << "rows reported as written are missing";
    EXPECT_LE(present, kRows);
    if (!run.killed) {
      EXPECT_EQ(present, kRows);
    }
    kept[id] = present;

    // The store opens the file the crash left and takes new rows.
    AppDatabase store(AppDatabase::defaultPath());
    const qint64 after = awaitTask(store.insertLog(logRow(QStringLiteral("after-") + id, QStringLiteral("after"))));
    store.shutdown();
    SQLite::Statement check(db, "SELECT message FROM execution_logs WHERE id = ? AND workflow_id = ?");
    check.bind(1, static_cast<int64_t>(after));
    check.bind(2, ("after-" + id).toStdString());
    ASSERT_TRUE(check.executeStep());
  }
  // Most kills must land in the burst, or this tested little.
  EXPECT_GE(interrupted, 10);

  // Earlier writers' rows survived every later crash.
  SQLite::Database db = rawConnection(AppDatabase::defaultPath());
  for (const auto& [id, count] : kept) EXPECT_EQ(checkGapFreePrefix(db, id, kRows), count) << id.toStdString();
}

namespace {

constexpr int kImportChunks = 300;
constexpr int kImportKills = 6;
// Short chunks keep the embedding, most of an import's time, short.
constexpr int kWordsPerChunk = 2;

// A text that the recipe fixed:2:0 cuts into exactly kImportChunks chunks,
// each naming its number so a search can find it.
QString chunkText(int i) { return QStringLiteral("boiler%1 step%2").arg(i).arg(i * 7 % 31); }

QString writeImportFile() {
  QString text;
  for (int i = 0; i < kImportChunks; ++i) text += chunkText(i) + QLatin1Char('\n');
  const QString path = freshDir(QStringLiteral("import")) + QStringLiteral("/boiler.txt");
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the import file");
  f.write(text.toUtf8());
  return path;
}

QString knowledgeFile() { return VectorStore::defaultPath() + QStringLiteral("/knowledge.sqlite"); }

// The chunk ids that hold a vector, as the SQLite file says.
std::set<std::int64_t> vectorChunkIds(SQLite::Database& db) {
  std::set<std::int64_t> ids;
  SQLite::Statement q(db, "SELECT id FROM document_chunks WHERE embedding IS NOT NULL");
  while (q.executeStep()) ids.insert(q.getColumn(0).getInt64());
  return ids;
}

// The saved index when its check file vouches for it; null otherwise.
std::unique_ptr<VectorIndex> savedIndex(SQLite::Database& db) {
  const QString uid = queryText(db, "SELECT value FROM knowledge_meta WHERE key = 'store_uid'");
  SQLite::Statement dimension(db, "SELECT value FROM knowledge_meta WHERE key = 'dimension'");
  const int length = dimension.executeStep() ? dimension.getColumn(0).getInt() : VectorStore::kDefaultDimension;
  return VectorIndexFile(VectorStore::defaultPath()).load(uid, length);
}

std::set<std::int64_t> labelsOf(const VectorIndex& index) {
  const std::vector<std::int64_t> labels = index.labels();
  return {labels.begin(), labels.end()};
}

// Every document in the file is whole: all its chunks (as many as it
// counted when stored, or `chunks` when given), each with a vector, and no
// chunk belongs to no document. Gives the number of documents.
int checkWholeDocuments(SQLite::Database& db, int chunks = kImportChunks) {
  EXPECT_EQ(queryText(db, "PRAGMA integrity_check"), QStringLiteral("ok"));
  int documents = 0;
  SQLite::Statement docs(db,
                         "SELECT d.id, d.total_tokens, COUNT(c.id), COUNT(c.embedding) FROM knowledge_documents d"
                         " LEFT JOIN document_chunks c ON c.document_id = d.id GROUP BY d.id");
  while (docs.executeStep()) {
    ++documents;
    const int counted = docs.getColumn(1).getInt();
    SCOPED_TRACE("document " + std::to_string(docs.getColumn(0).getInt64()));
    if (chunks > 0) EXPECT_EQ(counted, chunks);
    EXPECT_EQ(docs.getColumn(2).getInt(), counted);
    EXPECT_EQ(docs.getColumn(3).getInt(), counted);
  }
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM document_chunks WHERE document_id NOT IN"
                          " (SELECT id FROM knowledge_documents)")
                .getInt(),
            0);
  return documents;
}

}  // namespace

// An import killed at any moment leaves the knowledge base as if it had not
// started or as if it had finished: never a document without all its chunks,
// chunks without their document, or a saved index holding vectors that the
// file does not. The next open brings the index level with the file, and a
// later import of the same file works.
TEST(CrashConsistency, KnowledgeImportKilledAnywhereLeavesNoHalfDocument) {
  SCOPED_TRACE("seed " + std::to_string(kSeed));
  QDir(VectorStore::defaultPath()).removeRecursively();
  const QString file = writeImportFile();
  const QStringList importArgs = {"kb", "import", "Manuals", file, "--model", VANTRELL_TINY_EMBED_PATH,
                              "--recipe", "fixed:" + QString::number(kWordsPerChunk) + ":0"};
  const ChildRun created = runCli({"kb", "create", "Manuals"}, {}, -1);
  ASSERT_EQ(created.exitCode, 0) << created.err.toStdString();

  // One whole import: its length sets the range of the kill moments. The
  // line it prints comes after the document is stored, before the index is
  // saved and the files closed.
  const QString imported = QStringLiteral("imported boiler.txt: 300 chunks");
  const ChildRun whole = runCli(importArgs, imported, -1);
  ASSERT_EQ(whole.exitCode, 0) << whole.err.toStdString();
  ASSERT_EQ(whole.out, QStringList{imported});

  // Half the kills anywhere in the import, half in its last part after that
  // line, where the index is brought up to date and saved.
  QRandomGenerator random(kSeed + 1);
  int interrupted = 0;
  int committed = 0;  // killed after the document was stored
  int lagging = 0;    // killed before the index caught up with the file
  int documents = 1;
  for (int i = 0; i < kImportKills; ++i) {
    const bool atTheEnd = i % 2 == 1;
    const int delay = int(random.bounded((atTheEnd ? whole.afterStartedMs() : whole.elapsedMs) + 1));
    SCOPED_TRACE("kill " + std::to_string(i) + " after " + std::to_string(delay) + " ms" +
                 (atTheEnd ? " from the import's line" : ""));
    const ChildRun run = runCli(importArgs, atTheEnd ? imported : QString(), delay);
    if (run.killed) {
      ++interrupted;
    } else {
      ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    }

    {
      SQLite::Database db = rawConnection(knowledgeFile());
      const int now = checkWholeDocuments(db);
      EXPECT_TRUE(now == documents || now == documents + 1) << now << " documents after " << documents;
      if (run.killed && now > documents) ++committed;
      documents = now;
      // A saved index that is trusted holds no vector the file lacks; one
      // that lags behind the file is caught up on the next open.
      const std::set<std::int64_t> truth = vectorChunkIds(db);
      const auto saved = savedIndex(db);
      if (saved) {
        for (std::int64_t label : labelsOf(*saved)) EXPECT_TRUE(truth.count(label)) << "stray vector " << label;
      }
      if (!saved || labelsOf(*saved) != truth) ++lagging;
      std::printf("kill %d after %d ms%s: killed %d, %d documents, saved index %s\n", i, delay,
                  atTheEnd ? " from the line" : "", int(run.killed), now,
                  !saved ? "absent" : labelsOf(*saved) == truth ? "level" : "lagging");
    }

    // Opened and closed by the app's store, the saved index is the file's.
    VectorStore store(VectorStore::defaultPath());
    awaitTask(store.open());
    awaitTask(store.close());
    store.shutdown();
    SQLite::Database db = rawConnection(knowledgeFile());
    const auto saved = savedIndex(db);
    ASSERT_TRUE(saved) << "the store left no index that its check file vouches for";
    EXPECT_EQ(labelsOf(*saved), vectorChunkIds(db));
  }
  EXPECT_GE(interrupted, kImportKills / 3);
  std::printf("%d of %d imports killed, %d after storing the document, %d before the index caught up\n", interrupted,
              kImportKills,
              committed, lagging);

  const ChildRun later = runCli(importArgs, {}, -1);
  ASSERT_EQ(later.exitCode, 0) << later.err.toStdString();
  ASSERT_EQ(later.out, QStringList{imported});
  {
    SQLite::Database db = rawConnection(knowledgeFile());
    EXPECT_EQ(checkWholeDocuments(db), documents + 1);
  }
  const QString wanted = chunkText(150);
  const ChildRun found = runCli({"kb", "search", "Manuals", wanted, "--model", VANTRELL_TINY_EMBED_PATH, "--top", "1"}, {}, -1);
  ASSERT_EQ(found.exitCode, 0) << found.err.toStdString();
  ASSERT_EQ(found.out.size(), 1);
  EXPECT_EQ(found.out[0], QStringLiteral("0.0000\tboiler.txt\t") + wanted);
}

// The app and vantrell-cli writing the run log at the same moment: every row
// of both lands, in each writer's order, and neither sees "database is
// locked" (each waits for the other's short transactions).
TEST(CrashConsistency, AppAndCliWritingTheRunLogAtOnceLoseNothing) {
  constexpr qint64 kRows = 10000;
  // The CLI commits row by row, so that it is still writing all the while
  // the app writes its batches: the most lock hand-overs between the two.
  constexpr int kAppBatch = 10;
  const QString total = QString::number(kRows);
  removeRunLog();

  QProcess cli;
  cli.start(QStringLiteral(VANTRELL_CLI), {"log-burst", total, "--workflow-id", "cli", "--batch", "1"});
  ASSERT_TRUE(cli.waitForStarted(30000));

  // Both open (and so create) the new file at about the same moment; the
  // app writes once the CLI has begun to, in batches as the run log does:
  // queued rows, one transaction per batch.
  AppDatabase store(AppDatabase::defaultPath());
  QSignalSpy lost(&store, &AppDatabase::backgroundWriteFailed);
  auto opening = store.flush();
  QByteArray cliOut;
  while (!cliOut.contains("started\n") && cli.state() == QProcess::Running) {
    cli.waitForReadyRead(100);
    cliOut += cli.readAllStandardOutput();
  }
  awaitTask(std::move(opening));
  for (qint64 written = 0; written < kRows;) {
    for (int i = 0; i < kAppBatch; ++i, ++written)
      store.queueLog(logRow(QStringLiteral("app"), QStringLiteral("log-burst row %1 of %2").arg(written).arg(total)));
    awaitTask(store.flush());
  }
  awaitTask(store.close());
  EXPECT_EQ(lost.count(), 0) << (lost.isEmpty() ? std::string() : lost.first().first().toString().toStdString());

  if (cli.state() != QProcess::NotRunning) ASSERT_TRUE(cli.waitForFinished(300000));
  const QString err = QString::fromUtf8(cli.readAllStandardError());
  EXPECT_EQ(cli.exitCode(), 0) << err.toStdString();
  EXPECT_FALSE(err.contains("locked")) << err.toStdString();
  cliOut += cli.readAllStandardOutput();
  EXPECT_EQ(lastConfirmed(QString::fromUtf8(cliOut).split('\n')), kRows);

  SQLite::Database db = rawConnection(AppDatabase::defaultPath());
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM execution_logs").getInt64(), 2 * kRows);
  EXPECT_EQ(checkGapFreePrefix(db, QStringLiteral("app"), kRows), kRows);
  EXPECT_EQ(checkGapFreePrefix(db, QStringLiteral("cli"), kRows), kRows);
  // The two really wrote at the same time: their transactions alternate.
  const qint64 interleaved =
      db.execAndGet("SELECT COUNT(*) FROM execution_logs WHERE workflow_id = 'app' AND id BETWEEN"
                    " (SELECT MIN(id) FROM execution_logs WHERE workflow_id = 'cli') AND"
                    " (SELECT MAX(id) FROM execution_logs WHERE workflow_id = 'cli')")
          .getInt64();
  std::printf("app rows written between the CLI's first and last: %lld\n", static_cast<long long>(interleaved));
  EXPECT_GT(interleaved, 0);
}

// The app and vantrell-cli writing one knowledge base at once: the app stores
// documents and closes and reopens the store (as each CLI command does)
// while CLI imports run beside it. Every write of each lands, none of them
// sees "database is locked", and the saved index is the file's afterwards.
TEST(CrashConsistency, AppAndCliWritingTheKnowledgeBaseAtOnceLoseNothing) {
  QDir(VectorStore::defaultPath()).removeRecursively();
  constexpr int kCliChunks = 40;
  QString text;
  for (int i = 0; i < kCliChunks; ++i) text += chunkText(i) + QLatin1Char('\n');
  const QString file = freshDir(QStringLiteral("import")) + QStringLiteral("/small.txt");
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
  }

  VectorStore store(VectorStore::defaultPath());
  const qint64 shelf = awaitTask(store.putCollection({0, QStringLiteral("Manuals"), {}, QStringLiteral("#BB86FC")}));
  awaitTask(store.close());

  constexpr int kRounds = 1;
  constexpr int kCliPerRound = 2;
  int appDocuments = 0;
  QStringList failures;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::unique_ptr<QProcess>> imports;
    for (int i = 0; i < kCliPerRound; ++i) {
      imports.push_back(std::make_unique<QProcess>());
      imports.back()->start(QStringLiteral(VANTRELL_CLI),
                            {"kb", "import", "Manuals", file, "--model", VANTRELL_TINY_EMBED_PATH, "--recipe",
                             "fixed:" + QString::number(kWordsPerChunk) + ":0"});
    }
    const auto running = [&] {
      return std::any_of(imports.begin(), imports.end(),
                         [](const auto& p) { return p->state() != QProcess::NotRunning; });
    };
    QDeadlineTimer limit(300000);
    while (running() && !limit.hasExpired()) {
      KnowledgeDocument doc;
      doc.fileName = QStringLiteral("app-%1.txt").arg(appDocuments);
      doc.importDate = QDateTime::currentDateTime();
      doc.totalTokens = 5;
      doc.collectionId = shelf;
      QList<DocumentChunk> chunks;
      for (int c = 0; c < 5; ++c)
        chunks.append({0, QStringLiteral("app chunk %1.%2").arg(appDocuments).arg(c),
                       unitVector(quint32(appDocuments * 5 + c)), 0, std::nullopt});
      try {
        awaitTask(store.putDocument(doc, chunks));
        ++appDocuments;
        awaitTask(store.close());
      } catch (const std::exception& e) {
        failures.append(errorText(e));
      }
    }
    for (const auto& p : imports) {
      if (p->state() != QProcess::NotRunning) p->waitForFinished(300000);
      const QString err = QString::fromUtf8(p->readAllStandardError());
      EXPECT_EQ(p->exitCode(), 0) << err.toStdString();
      EXPECT_EQ(err, QString()) << "round " << round;
    }
  }
  EXPECT_EQ(failures, QStringList());
  store.shutdown();
  std::printf("%d app documents stored beside %d CLI imports\n", appDocuments, kRounds * kCliPerRound);
  EXPECT_GT(appDocuments, 0);

  {
    SQLite::Database db = rawConnection(knowledgeFile());
    EXPECT_EQ(checkWholeDocuments(db, 0), appDocuments + kRounds * kCliPerRound);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM document_chunks").getInt(),
              appDocuments * 5 + kRounds * kCliPerRound * kCliChunks);
  }
  // The last save of either may have lagged behind the other's writes; the
  // next open levels it.
  VectorStore reopened(VectorStore::defaultPath());
  awaitTask(reopened.open());
  awaitTask(reopened.close());
  reopened.shutdown();
  SQLite::Database db = rawConnection(knowledgeFile());
  const auto saved = savedIndex(db);
  ASSERT_TRUE(saved);
  EXPECT_EQ(labelsOf(*saved), vectorChunkIds(db));
}
