// The run log and the knowledge base against a writer killed at a random
// point of its work, and against the app and the CLI writing at once. The
// other writer is vantrell-cli, working on the app's files in the test's
// documents folder.
//
// Kill points come from a fixed seed (printed with every failure) and are
// points in the work, not moments in time: the child reports how far it has
// come (rows on disk, chunks embedded) and is killed once it reports the
// drawn target, so a kill lands in the work however fast the machine is.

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
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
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
  QList<qint64> outAtMs;  // when each line of `out` came, from the start
  qint64 elapsedMs = 0;   // from the start to the end
  QString err;

  // Time from the first line reading `line` to the end.
  qint64 msAfter(const QString& line) const {
    const qsizetype i = out.indexOf(line);
    return i < 0 ? 0 : elapsedMs - outAtMs[i];
  }
};

// When to kill a child: once a line of its output satisfies `at`, and then
// `delayMs` later (the only time-based kills left: moments after the last
// report, where no further report comes). Never when `at` is empty.
struct KillPoint {
  std::function<bool(const QString& line)> at;
  int delayMs = 0;
};

// Runs vantrell-cli with `args`, killing it with SIGKILL at `kill` if it is
// still running then. Standard output is read all along, so that a full
// pipe never stalls the child.
ChildRun runCli(const QStringList& args, const KillPoint& kill = {}) {
  QProcess child;
  child.start(QStringLiteral(VANTRELL_CLI), args);  // inherits the isolated HOME
  ChildRun run;
  if (!child.waitForStarted(30000)) {
    ADD_FAILURE() << "vantrell-cli did not start";
    return run;
  }
  QByteArray pending;
  bool reached = false;
  QElapsedTimer clock;
  clock.start();
  const auto readLines = [&] {
    pending += child.readAllStandardOutput();
    qsizetype end;
    while ((end = pending.indexOf('\n')) >= 0) {
      run.out.append(QString::fromUtf8(pending.left(end)));
      run.outAtMs.append(clock.elapsed());
      pending.remove(0, end + 1);
      if (kill.at && !reached && kill.at(run.out.last())) reached = true;
    }
  };
  // The limits only turn a hang into a failure: on a machine busy with other
  // work an import of the tiny model can take minutes.
  const QDeadlineTimer limit(600000);
  while (!reached && child.state() == QProcess::Running && !limit.hasExpired()) {
    child.waitForReadyRead(100);
    readLines();
  }
  if (reached && kill.delayMs > 0) {
    const QDeadlineTimer killAt(kill.delayMs);
    while (child.state() == QProcess::Running && !killAt.hasExpired()) {
      child.waitForReadyRead(int(std::clamp<qint64>(killAt.remainingTime(), 1, 100)));
      readLines();
    }
  }
  if (child.state() == QProcess::Running) {
    if (!reached) ADD_FAILURE() << "vantrell-cli still running after ten minutes";
    child.kill();
    run.killed = true;
  }
  child.waitForFinished(60000);
  run.elapsedMs = clock.elapsed();
  readLines();
  run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
  run.err = QString::fromUtf8(child.readAllStandardError());
  return run;
}

// A kill point at a count the child prints on a line of its own (log-burst's
// rows on disk) reaching `target`.
KillPoint atCount(qint64 target) {
  return {[target](const QString& line) {
    bool ok = false;
    const qint64 n = line.toLongLong(&ok);
    return ok && n >= target;
  }};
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

  // One whole burst: it must write every row.
  const ChildRun whole = runCli({"log-burst", total, "--workflow-id", "whole"});
  ASSERT_EQ(whole.exitCode, 0) << whole.err.toStdString();
  ASSERT_EQ(lastConfirmed(whole.out), kRows);
  std::map<QString, qint64> kept;
  kept["whole"] = kRows;

  // Each kill comes once the child has reported a drawn number of rows on
  // disk, at least four batches before its end: it always lands mid-burst.
  constexpr qint64 kBatch = 500;
  constexpr int kKills = 20;
  QRandomGenerator random(kSeed);
  int interrupted = 0;
  for (int i = 0; i < kKills; ++i) {
    const QString id = QStringLiteral("killed-%1").arg(i);
    const qint64 target = kBatch + qint64(random.bounded(quint32(kRows - 5 * kBatch + 1)));
    SCOPED_TRACE("kill " + std::to_string(i) + " at " + std::to_string(target) + " rows");
    const ChildRun run = runCli({"log-burst", total, "--workflow-id", id, "--batch", QString::number(kBatch)},
                                atCount(target));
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
  // Every kill landed in the burst.
  EXPECT_EQ(interrupted, kKills);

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
  const ChildRun created = runCli({"kb", "create", "Manuals"});
  ASSERT_EQ(created.exitCode, 0) << created.err.toStdString();

  // One whole import. Its last line comes after the document is stored,
  // before the index is saved and the files closed; before it, a line after
  // every batch of chunks embedded.
  const QString imported = QStringLiteral("imported boiler.txt: 300 chunks");
  const ChildRun whole = runCli(importArgs);
  ASSERT_EQ(whole.exitCode, 0) << whole.err.toStdString();
  ASSERT_FALSE(whole.out.isEmpty());
  ASSERT_EQ(whole.out.last(), imported);
  ASSERT_TRUE(whole.out.contains(QStringLiteral("embedded 300 of 300 chunks")));

  // A third of the kills at a drawn batch of the embedding, at least four
  // batches before its end, so always mid-import. The rest in the parts that
  // report nothing as they go: while the document is stored (after the last
  // embedding line) and while the index is brought up to date and saved
  // (after the final line). Those come a drawn delay after their line, no
  // longer than that part took in the whole import, and may come too late.
  constexpr int kReportBatch = 10;
  const QString lastEmbedded = QStringLiteral("embedded 300 of 300 chunks");
  const auto embeddedAtLeast = [](int target) {
    return KillPoint{[target](const QString& line) {
      static const QRegularExpression report(QStringLiteral("^embedded (\\d+) of \\d+ chunks$"));
      const QRegularExpressionMatch m = report.match(line);
      return m.hasMatch() && m.captured(1).toInt() >= target;
    }};
  };
  const auto after = [](const QString& wanted, int delayMs) {
    return KillPoint{[wanted](const QString& line) { return line == wanted; }, delayMs};
  };
  QRandomGenerator random(kSeed + 1);
  int interrupted = 0;
  int committed = 0;  // killed after the document was stored
  int lagging = 0;    // killed before the index caught up with the file
  int documents = 1;
  for (int i = 0; i < kImportKills; ++i) {
    const int part = i % 3;
    int draw = 0;
    std::string where;
    KillPoint kill;
    if (part == 0) {
      draw = kReportBatch * (1 + int(random.bounded(kImportChunks / kReportBatch - 4)));
      where = "at " + std::to_string(draw) + " chunks embedded";
      kill = embeddedAtLeast(draw);
    } else if (part == 1) {
      const qint64 storing = whole.msAfter(lastEmbedded) - whole.msAfter(imported);
      draw = int(random.bounded(int(std::max<qint64>(storing, 0)) + 1));
      where = std::to_string(draw) + " ms after the last embedding line";
      kill = after(lastEmbedded, draw);
    } else {
      draw = int(random.bounded(int(whole.msAfter(imported)) + 1));
      where = std::to_string(draw) + " ms after the import's line";
      kill = after(imported, draw);
    }
    SCOPED_TRACE("kill " + std::to_string(i) + " " + where);
    const ChildRun run = runCli(importArgs, kill);
    if (part == 0) EXPECT_TRUE(run.killed) << "the import ended before its kill point";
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
      // The keyword index commits with the chunks: one row for each, no other.
      EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM chunk_keywords_docsize").getInt64(),
                db.execAndGet("SELECT COUNT(*) FROM document_chunks").getInt64());
      EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM chunk_keywords_docsize"
                              " WHERE id NOT IN (SELECT id FROM document_chunks)")
                    .getInt64(),
                0);
      // A saved index that is trusted holds no vector the file lacks; one
      // that lags behind the file is caught up on the next open.
      const std::set<std::int64_t> truth = vectorChunkIds(db);
      const auto saved = savedIndex(db);
      if (saved) {
        for (std::int64_t label : labelsOf(*saved)) EXPECT_TRUE(truth.count(label)) << "stray vector " << label;
      }
      if (!saved || labelsOf(*saved) != truth) ++lagging;
      std::printf("kill %d %s: killed %d, %d documents, saved index %s\n", i, where.c_str(), int(run.killed), now,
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

  const ChildRun later = runCli(importArgs);
  ASSERT_EQ(later.exitCode, 0) << later.err.toStdString();
  ASSERT_EQ(later.out.value(later.out.size() - 1), imported);
  {
    SQLite::Database db = rawConnection(knowledgeFile());
    EXPECT_EQ(checkWholeDocuments(db), documents + 1);
  }
  const QString wanted = chunkText(150);
  const ChildRun found = runCli({"kb", "search", "Manuals", wanted, "--model", VANTRELL_TINY_EMBED_PATH, "--top", "1"});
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
  cli.start(QStringLiteral(VANTRELL_CLI),
            {"log-burst", total, "--workflow-id", "cli", "--batch", "1", "--hold-after-first"});
  ASSERT_TRUE(cli.waitForStarted(30000));

  // The two overlap by construction: the CLI writes its first row and
  // holds; the app writes its first batch once that row is reported, then
  // lets the CLI go on, and both write the rest at once.
  AppDatabase store(AppDatabase::defaultPath());
  QSignalSpy lost(&store, &AppDatabase::backgroundWriteFailed);
  auto opening = store.flush();
  QByteArray cliOut;
  const QDeadlineTimer limit(300000);  // only against a hang
  while (!cliOut.contains("started\n1\n") && cli.state() == QProcess::Running && !limit.hasExpired()) {
    cli.waitForReadyRead(100);
    cliOut += cli.readAllStandardOutput();
  }
  ASSERT_TRUE(cliOut.contains("started\n1\n")) << cliOut.toStdString() << cli.readAllStandardError().toStdString();
  awaitTask(std::move(opening));
  for (qint64 written = 0; written < kRows;) {
    for (int i = 0; i < kAppBatch; ++i, ++written)
      store.queueLog(logRow(QStringLiteral("app"), QStringLiteral("log-burst row %1 of %2").arg(written).arg(total)));
    awaitTask(store.flush());
    if (written == kAppBatch) {
      cli.write("\n");
      cli.waitForBytesWritten(30000);
      cli.closeWriteChannel();
    }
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
  // The app's first batch lies between the CLI's first row and its others.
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
  const qint64 collection =
      awaitTask(store.putCollection({0, QStringLiteral("Manuals"), {}, QStringLiteral("#BB86FC")}));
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
      doc.collectionId = collection;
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
