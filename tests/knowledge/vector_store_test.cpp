// The vector store on real files: ids, names, the dimension check, searches,
// the all-or-nothing document write, and the index across restarts (kept,
// rebuilt when missing or damaged or not vouched for by its check file, caught
// up when stale or written by another connection), and the recorded vector
// length (taken by an empty store, kept across restarts, recorded as 384 for
// stores written before it was recorded, given up by a wipe), and the
// replacement of every vector at once (another embedding model's).

#include "knowledge_test_support.h"
#include "test_env.h"

#include "core/app_error.h"
#include "knowledge/dimension_mismatch_error.h"
#include "knowledge/page_citation.h"
#include "knowledge/vector_store.h"
#include "platform/document_opener.h"

#include <QDir>
#include <QFile>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace vantrell;
using test::awaitTask;

namespace {

// Builds a chunk with no id and no pages. An empty `vector` is allowed and gives a chunk that the
// store keeps and counts but that no search returns.
DocumentChunk chunk(const QString& text, QList<float> vector) { return {0, text, std::move(vector), 0, std::nullopt}; }

// Only the name, date and collection are set, so the id comes back from `putDocument` and the file
// path stays unset. The fixed default date keeps the tests independent of the clock; pass `msecs`
// where the listing order matters.
KnowledgeDocument doc(const QString& name, qint64 collection, qint64 msecs = 1700000000000) {
  KnowledgeDocument d;
  d.fileName = name;
  d.importDate = QDateTime::fromMSecsSinceEpoch(msecs);
  d.collectionId = collection;
  return d;
}

// Keeps the order of the matches, so comparing the result with a list checks the ranking as well
// as which chunks were found.
QStringList contents(const QList<ChunkMatch>& matches) {
  QStringList out;
  for (const auto& m : matches) out << m.chunk.content;
  return out;
}

// GoogleTest builds a new fixture object for each test, so `dir` is prepared again each time.
// Within a test, a second `VectorStore` on the same `dir` stands for a restart, or for another
// connection while the first is still alive.
class VectorStoreTest : public ::testing::Test {
 protected:
  QString dir = test::freshDir("kb");
};

TEST_F(VectorStoreTest, AssignsIdsFindsNamesExactlyAndListsHiddenCollectionsOnlyInFull) {
  VectorStore store(dir);
  awaitTask(store.open());
  // Id 0 asks for a new row, and the assigned id is returned. Line by line the three ids must
  // grow, and they start above 0 so that 0 can go on meaning "not stored yet".
  const qint64 a = awaitTask(store.putCollection({0, "Medical", "", "#BB86FC"}));
  const qint64 hidden = awaitTask(store.putCollection({0, "__session_7__", "Temporary", "#6200EE"}));
  const qint64 b = awaitTask(store.putCollection({0, "medical", "", "#BB86FC"}));
  EXPECT_GT(a, 0);
  EXPECT_LT(a, hidden);
  EXPECT_LT(hidden, b);

  EXPECT_EQ(awaitTask(store.findCollectionByName("medical"))->id, b);  // case-sensitive
  // "Medica" is the beginning of a stored name, so this rules out a lookup by prefix.
  EXPECT_FALSE(awaitTask(store.findCollectionByName("Medica")).has_value());
  EXPECT_EQ(awaitTask(store.allCollections()).size(), 3);
  const auto visible = awaitTask(store.visibleCollections());
  // Three collections exist but two are listed: the `__session_7__` one is left out here, though
  // `allCollections` still counts it. The size is asserted because the next lines index into the
  // list.
  ASSERT_EQ(visible.size(), 2);
  EXPECT_EQ(visible[0].id, a);
  EXPECT_EQ(visible[1].id, b);

  // A nonzero id overwrites the row with that id instead of adding one, so `a` stays valid after
  // the rename.
  awaitTask(store.putCollection({a, "Renamed", "d", "#000000"}));
  EXPECT_EQ(awaitTask(store.getCollection(a))->name, "Renamed");
  awaitTask(store.removeCollection(a));
  EXPECT_FALSE(awaitTask(store.getCollection(a)).has_value());
}

TEST_F(VectorStoreTest, AVectorOfAnotherLengthIsRefusedAndNothingIsStored) {
  VectorStore store(dir);
  const qint64 collection = awaitTask(store.putCollection({0, "S", "", "#BB86FC"}));
  // This document fixes the length of the store at 384, which the refusals below are measured
  // against.
  awaitTask(store.putDocument(doc("a.txt", collection), {chunk("good", test::unitVector(1))}));
  QList<float> wrong(768, 0.01f);
  try {
    // The first chunk fits the store and the second does not, so the check has to look at the
    // whole document before writing. The message gives the two lengths in chunk order, 384 and
    // then 768.
    awaitTask(store.putDocument(doc("b.txt", collection), {chunk("ok", test::unitVector(2)), chunk("bad", wrong)}));
    FAIL() << "must refuse";
  } catch (const AppError& e) {
    EXPECT_EQ(e.message(), "The embeddings of one document differ in length (384 and 768).");
  }
  try {
    // Here both chunks have 768 values, so the document agrees with itself and the comparison with
    // the stored length is what refuses it. That is why the message differs from the one above.
    awaitTask(store.putDocument(doc("b.txt", collection), {chunk("bad", wrong), chunk("also bad", wrong)}));
    FAIL() << "must refuse";
  } catch (const AppError& e) {
    EXPECT_EQ(e.message(),
              "The embedding model gives 768-dimension vectors, but the knowledge base holds 384-dimension vectors. "
              "Change the embedder in the settings to wipe the knowledge base, or choose a 384-dimension model.");
  }
  // Still one document and one chunk: neither attempt left a document row behind, nor the valid
  // chunk "ok" that came before the bad one.
  EXPECT_EQ(awaitTask(store.documentsOfCollection(collection)).size(), 1);
  EXPECT_EQ(awaitTask(store.chunkCount()), 1);
  // The query is the very vector of the refused chunk "ok". Had it reached the index it would come
  // first, so this checks the index as well as the rows.
  EXPECT_EQ(contents(awaitTask(store.nearestChunks(test::unitVector(2), 8))), QStringList{"good"});
  // Queries are held to the stored length too: 10 values against 384 is an error, not an empty
  // result.
  EXPECT_THROW(awaitTask(store.nearestChunks(QList<float>(10, 0.1f), 8)), AppError);
}

// The message of the DimensionMismatchError the call throws, or "" when it succeeds.
template <typename T>
QString mismatch(QCoro::Task<T> task) {
  // Only the dimension error is turned into text. Any other exception leaves this function and
  // fails the test, so "" really means that the call succeeded; its result is dropped.
  try {
    awaitTask(std::move(task));
  } catch (const DimensionMismatchError& e) {
    // The embedder's length comes first and the stored one second: a 384 query on a store of 128
    // gives "384 vs 128".
    return QStringLiteral("%1 vs %2").arg(e.embedderLength()).arg(e.storedLength());
  }
  return {};
}

TEST_F(VectorStoreTest, AnEmptyStoreTakesTheFirstLengthKeepsItAcrossRestartsAndTakesAnotherAfterAWipe) {
  // The second argument is the length, 384 when left out. Both vectors use seed 7 but are
  // unrelated inputs for the store because their lengths differ.
  const QList<float> q128 = test::unitVector(7, 128), q384 = test::unitVector(7);
  qint64 collection = 0;
  {
    VectorStore store(dir);
    collection = awaitTask(store.putCollection({0, "S", "", "#BB86FC"}));
    EXPECT_EQ(awaitTask(store.vectorDimension()), std::nullopt);
    // Two different lengths pass one after the other, which shows that asking does not record a
    // length. Only storing a vector does.
    EXPECT_EQ(mismatch(store.requireDimension(128)), "");
    EXPECT_EQ(mismatch(store.requireDimension(768)), "");
    // A document without vectors sets no length.
    awaitTask(store.putDocument(doc("plain.txt", collection), {chunk("no vector", {})}));
    EXPECT_EQ(awaitTask(store.vectorDimension()), std::nullopt);
    // Without a recorded length there is nothing to compare the query with, so the search returns
    // an empty list rather than a mismatch.
    EXPECT_TRUE(awaitTask(store.nearestChunks(q384, 8)).isEmpty());

    awaitTask(store.putDocument(doc("a.txt", collection),
                                {chunk("a", test::near(q128, 1)), chunk("b", test::unitVector(2, 128))}));
    EXPECT_EQ(awaitTask(store.vectorDimension()), 128);
    EXPECT_EQ(contents(awaitTask(store.nearestChunks(q128, 1, QList<qint64>{collection}))), QStringList{"a"});
    // The explicit check, the search and the write must all refuse with the same pair of lengths,
    // so a caller can handle one error type wherever the mismatch shows up.
    EXPECT_EQ(mismatch(store.requireDimension(384)), "384 vs 128");
    EXPECT_EQ(mismatch(store.nearestChunks(q384, 8)), "384 vs 128");
    EXPECT_EQ(mismatch(store.putDocument(doc("c.txt", collection), {chunk("c", q384)})), "384 vs 128");
    // The two documents are plain.txt and a.txt; the refused c.txt left no row.
    EXPECT_EQ(awaitTask(store.documentsOfCollection(collection)).size(), 2);
  }
  {
    // The length and the saved index of that length survive the restart.
    VectorStore store(dir);
    EXPECT_EQ(awaitTask(store.vectorDimension()), 128);
    EXPECT_EQ(contents(awaitTask(store.nearestChunks(q128, 1))), QStringList{"a"});
    // Zero rebuilds means that the index came from the file. The answer alone would not show this,
    // since a rebuilt index finds "a" too.
    EXPECT_EQ(store.indexRebuilds(), 0);
    EXPECT_EQ(mismatch(store.requireDimension(384)), "384 vs 128");
  }
  // The file is removed while no store is open, as an open one writes its index when it shuts
  // down.
  ASSERT_TRUE(QFile::remove(dir + "/chunks.hnsw"));
  {
    // A missing index is rebuilt at the recorded length.
    VectorStore store(dir);
    EXPECT_EQ(contents(awaitTask(store.nearestChunks(q128, 2))), (QStringList{"a", "b"}));
    EXPECT_EQ(store.indexRebuilds(), 1);

    // The wipe takes everything, whatever links it, and the length with it.
    awaitTask(store.putDocument(doc("orphan.txt", 0), {chunk("orphan", test::unitVector(3, 128))}));
    // The document just stored belongs to collection 0, which has no row. A wipe that walked from
    // collections to documents to chunks would miss it, and its 128 vector would then keep the old
    // length alive.
    awaitTask(store.wipe());
    EXPECT_EQ(awaitTask(store.vectorDimension()), std::nullopt);
    EXPECT_TRUE(awaitTask(store.allCollections()).isEmpty());
    EXPECT_EQ(awaitTask(store.chunkCount()), 0);
    EXPECT_TRUE(awaitTask(store.nearestChunks(q128, 8)).isEmpty());

    // The same open store goes on after the wipe and takes 384, so neither the length nor the
    // index may be remembered from before it.
    collection = awaitTask(store.putCollection({0, "T", "", "#BB86FC"}));
    awaitTask(store.putDocument(doc("d.txt", collection), {chunk("d", q384)}));
    EXPECT_EQ(awaitTask(store.vectorDimension()), 384);
    EXPECT_EQ(contents(awaitTask(store.nearestChunks(q384, 8))), QStringList{"d"});
    EXPECT_EQ(mismatch(store.nearestChunks(q128, 8)), "128 vs 384");
  }
  {
    VectorStore store(dir);
    EXPECT_EQ(awaitTask(store.vectorDimension()), 384);
    EXPECT_EQ(contents(awaitTask(store.nearestChunks(q384, 8))), QStringList{"d"});
    // Removing the last vectors by hand frees the length as well.
    const qint64 id = awaitTask(store.documentsOfCollection(collection))[0].id;
    // Only the chunks go; the document row stays. The length hangs on the presence of vectors, not
    // of documents, so the store is free to take 128 next.
    awaitTask(store.removeChunks(awaitTask(store.chunkIdsOfDocument(id))));
    EXPECT_EQ(awaitTask(store.vectorDimension()), std::nullopt);
    awaitTask(store.putDocument(doc("e.txt", collection), {chunk("e", q128)}));
    EXPECT_EQ(contents(awaitTask(store.nearestChunks(q128, 8))), QStringList{"e"});
  }
}

TEST_F(VectorStoreTest, AStoreWrittenBeforeLengthsWereRecordedOpensAsA384Store) {
  const QList<float> q = test::unitVector(5);
  {
    VectorStore store(dir);
    const qint64 collection = awaitTask(store.putCollection({0, "S", "", "#BB86FC"}));
    awaitTask(store.putDocument(doc("a.txt", collection), {chunk("a", q), chunk("b", test::unitVector(6))}));
  }
  // Reads the row through a connection of its own, so it shows what is in the file rather than
  // what a store would answer. It returns "none" when there is no row, and it is also used while a
  // store is open.
  const auto recorded = [&]() -> QString {
    SQLite::Database db((dir + "/knowledge.sqlite").toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Statement s(db, "SELECT value FROM knowledge_meta WHERE key = 'dimension'");
    return s.executeStep() ? QString::fromStdString(s.getColumn(0).getString()) : QString("none");
  };
  EXPECT_EQ(recorded(), "384");
  {
    // The file as earlier versions left it: no length recorded.
    SQLite::Database db((dir + "/knowledge.sqlite").toStdString(), SQLite::OPEN_READWRITE);
    // Only the length is deleted. The vectors, the index and its check file stay, so the next open
    // has to work out the length without them being touched.
    db.exec("DELETE FROM knowledge_meta WHERE key = 'dimension'");
  }
  // Asserted, because if the row were still there the steps below would pass without testing
  // anything.
  ASSERT_EQ(recorded(), "none");
  {
    VectorStore store(dir);
    EXPECT_EQ(awaitTask(store.vectorDimension()), 384);
    // Opening the store writes the length back to the file, so later opens find it recorded.
    EXPECT_EQ(recorded(), "384");
    // Its saved index is still the one it uses.
    EXPECT_EQ(contents(awaitTask(store.nearestChunks(q, 1))), QStringList{"a"});
    EXPECT_EQ(store.indexRebuilds(), 0);
    EXPECT_EQ(mismatch(store.requireDimension(768)), "768 vs 384");
    EXPECT_EQ(mismatch(store.putDocument(doc("c.txt", 0), {chunk("c", test::unitVector(1, 768))})), "768 vs 384");
  }
  // An old store without vectors records nothing and takes any length.
  const QString emptyDir = test::freshDir("kb-empty");
  {
    VectorStore store(emptyDir);
    awaitTask(store.putCollection({0, "S", "", "#BB86FC"}));
  }
  {
    // The second open of a store with a collection but no vectors. Assuming 384 here as well would
    // refuse the 768 document below, so that assumption must depend on vectors being present.
    VectorStore store(emptyDir);
    EXPECT_EQ(awaitTask(store.vectorDimension()), std::nullopt);
    awaitTask(store.putDocument(doc("c.txt", 0), {chunk("c", test::unitVector(1, 768))}));
    EXPECT_EQ(awaitTask(store.vectorDimension()), 768);
  }
}

TEST_F(VectorStoreTest, AnotherConnectionsWipeAndNewLengthAreFollowed) {
  VectorStore mine(dir);
  awaitTask(mine.putDocument(doc("a.txt", 0), {chunk("old", test::unitVector(1))}));
  // This search also makes `mine` load its index before the other connection writes. Without it
  // `mine` would read everything fresh and the test would show nothing.
  EXPECT_EQ(contents(awaitTask(mine.nearestChunks(test::unitVector(1), 8))), QStringList{"old"});
  {
    // The CLI, say, wipes the store and fills it with vectors of another length.
    VectorStore other(dir);
    awaitTask(other.wipe());
    awaitTask(other.putDocument(doc("b.txt", 0), {chunk("new", test::unitVector(2, 128))}));
  }
  // `mine` was not reopened, so it must notice from the shared database that its cached length and
  // index are out of date.
  EXPECT_EQ(awaitTask(mine.vectorDimension()), 128);
  EXPECT_EQ(contents(awaitTask(mine.nearestChunks(test::unitVector(2, 128), 8))), QStringList{"new"});
  // The query that worked a moment ago is now refused, since the length in force is the one the
  // other connection stored.
  EXPECT_EQ(mismatch(mine.nearestChunks(test::unitVector(1), 8)), "384 vs 128");
}

TEST_F(VectorStoreTest, SearchesAllOrOnlyTheGivenCollectionsNearestFirst) {
  VectorStore store(dir);
  const QList<float> topic = test::unitVector(11);
  const qint64 s1 = awaitTask(store.putCollection({0, "one", "", "#BB86FC"}));
  const qint64 s2 = awaitTask(store.putCollection({0, "two", "", "#BB86FC"}));
  const qint64 s3 = awaitTask(store.putCollection({0, "three", "", "#BB86FC"}));
  // The last argument of `near` is how far the vector is moved from `topic`. With 0.05 here, 0.02
  // for "2-closer" and `topic` itself for "3-closest", the expected ranking is known in advance.
  awaitTask(store.putDocument(doc("1.txt", s1), {chunk("1-close", test::near(topic, 1, 0.05f)),
                                                 chunk("1-far", test::unitVector(500))}));
  awaitTask(store.putDocument(doc("2.txt", s2), {chunk("2-closer", test::near(topic, 2, 0.02f))}));
  awaitTask(store.putDocument(doc("3.txt", s3), {chunk("3-closest", topic), chunk("3-none", {})}));

  // Four chunks have vectors and the limit is 3, so the unrelated "1-far" is the one that drops
  // out.
  const auto all = awaitTask(store.nearestChunks(topic, 3));
  EXPECT_EQ(contents(all), (QStringList{"3-closest", "2-closer", "1-close"}));
  EXPECT_NEAR(all[0].distance, 0.0, 1e-5);
  // Distance is 1 minus the dot product of unit vectors: 0 for the same direction, 1 at right
  // angles, 2 for opposite ones. The match carries its stored embedding, which lets the test work
  // the value out again.
  EXPECT_NEAR(all[1].distance, 1.0 - test::dot(topic, all[1].chunk.embedding), 1e-5);
  ASSERT_TRUE(all[0].chunk.document.has_value());
  EXPECT_EQ(all[0].chunk.document->fileName, "3.txt");

  // The limit of 8 is an upper bound: this collection holds two chunks, so two come back, although
  // closer ones exist in the other collections.
  EXPECT_EQ(contents(awaitTask(store.nearestChunks(topic, 8, QList<qint64>{s1}))), (QStringList{"1-close", "1-far"}));
  EXPECT_EQ(contents(awaitTask(store.nearestChunks(topic, 8, QList<qint64>{s1, s2}))),
            (QStringList{"2-closer", "1-close", "1-far"}));
  // An unknown collection id gives no results. It must not fall back to searching everything.
  EXPECT_TRUE(awaitTask(store.nearestChunks(topic, 8, QList<qint64>{999})).isEmpty());
  // A chunk without a vector is stored but never found.
  EXPECT_EQ(awaitTask(store.chunkCount()), 5);
}

TEST_F(VectorStoreTest, AFailureInTheMiddleOfADocumentWriteLeavesTheStoreAsItWas) {
  {
    // Opening creates the tables. The trigger below needs `document_chunks` to exist.
    VectorStore store(dir);
    awaitTask(store.open());
  }
  {
    // A fault halfway through the chunk rows, from inside SQLite.
    SQLite::Database db((dir + "/knowledge.sqlite").toStdString(), SQLite::OPEN_READWRITE);
    // The trigger aborts the insert of the one chunk whose text is 'boom'. SQLite keeps triggers
    // in the database file, so it also fires for the store opened next.
    db.exec("CREATE TRIGGER fail_midway BEFORE INSERT ON document_chunks WHEN NEW.content = 'boom'"
            " BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
  }
  VectorStore store(dir);
  const qint64 collection = awaitTask(store.putCollection({0, "S", "", "#BB86FC"}));
  // "first" is inserted before "boom" fails, so there is something to undo. The kind of error is
  // left open, as it comes from SQLite and not from a check of the store.
  EXPECT_THROW(awaitTask(store.putDocument(doc("x.txt", collection), {chunk("first", test::unitVector(1)),
                                                                 chunk("boom", test::unitVector(2))})),
               std::exception);
  EXPECT_TRUE(awaitTask(store.documentsOfCollection(collection)).isEmpty());
  EXPECT_EQ(awaitTask(store.chunkCount()), 0);
  // The query is the vector of "first". Rolling back the rows is not enough: the vector must not
  // be left in the index either.
  EXPECT_TRUE(awaitTask(store.nearestChunks(test::unitVector(1), 8)).isEmpty());
  // The store goes on working.
  awaitTask(store.putDocument(doc("y.txt", collection), {chunk("fine", test::unitVector(3))}));
  EXPECT_EQ(contents(awaitTask(store.nearestChunks(test::unitVector(3), 8))), QStringList{"fine"});
}

TEST_F(VectorStoreTest, TheIndexSurvivesRestartsAndIsRebuiltWhenMissingOrDamaged) {
  const QList<float> q = test::unitVector(42);
  QStringList expected;
  {
    VectorStore store(dir);
    const qint64 collection = awaitTask(store.putCollection({0, "S", "", "#BB86FC"}));
    QList<DocumentChunk> chunks;
    // The vectors use seeds 100 to 149 and the query seed 42, so no chunk matches the query
    // exactly and the order of the eight nearest depends on the whole index.
    for (int i = 0; i < 50; ++i) chunks.append(chunk(QString::number(i), test::unitVector(100 + i)));
    awaitTask(store.putDocument(doc("x.txt", collection), chunks));
    // The answer of the freshly filled index is the yardstick for every case below, order
    // included.
    expected = contents(awaitTask(store.nearestChunks(q, 8, QList<qint64>{collection})));
    EXPECT_EQ(store.indexRebuilds(), 1);  // the first open builds the (empty) index
  }  // shut down: the index is written
  ASSERT_TRUE(QFile::exists(dir + "/chunks.hnsw"));

  // `harm` runs while no store is open, and `rebuilds` is the count expected at the next open.
  struct Case {
    const char* what;
    std::function<void()> harm;
    int rebuilds;
  };
  // The cases share one directory and run in order. Each store writes a good index again when it
  // goes out of scope, so the next case starts from intact files.
  const std::vector<Case> cases = {
      {"kept as written", [] {}, 0},
      {"index file missing", [&] { QFile::remove(dir + "/chunks.hnsw"); }, 1},
      {"index file damaged",
       [&] {
         // Overwrites 16 bytes in the middle and leaves the size as it is, so a test of the file's
         // length or of its header would not notice the damage.
         QFile f(dir + "/chunks.hnsw");
         ASSERT_TRUE(f.open(QIODevice::ReadWrite));
         f.seek(f.size() / 2);
         f.write("garbage!garbage!");
       },
       1},
      {"check file missing", [&] { QFile::remove(dir + "/chunks.hnsw.check"); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.harm();
    VectorStore store(dir);
    // Collection 1 is the one created above: it is the first in a new database. Equal answers show
    // that a rebuild loses nothing, and the count below tells which way they were reached.
    EXPECT_EQ(contents(awaitTask(store.nearestChunks(q, 8, QList<qint64>{1}))), expected);
    EXPECT_EQ(store.indexRebuilds(), c.rebuilds);
  }
}

QString storeUidOf(const QString& dir) {
  SQLite::Database db((dir + "/knowledge.sqlite").toStdString(), SQLite::OPEN_READONLY);
  return QString::fromStdString(db.execAndGet("SELECT value FROM knowledge_meta WHERE key = 'store_uid'").getString());
}

// The check file as versions before the named digest wrote it, vouching for
// the index file as it is: "<store uid> <64-bit sum of the file in hex>".
QByteArray checkFileOfTheOldFormat(const QString& dir) {
  // Call this when the store is closed, since the sum has to cover the index file as it was
  // finally written. An unreadable file gives an empty result.
  QFile f(dir + "/chunks.hnsw");
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = f.readAll();
  quint64 h = 1469598103934665603ULL;
  const char* p = bytes.constData();
  qsizetype n = bytes.size();
  // Whole 8-byte words are mixed in first and the rest byte by byte: a file of 20 bytes gives two
  // words and four single bytes. `memcpy` reads a word without needing an aligned pointer. The
  // unsigned products wrap at 64 bits, which the sum relies on.
  for (; n >= 8; p += 8, n -= 8) {
    quint64 w;
    std::memcpy(&w, p, 8);
    h = ((h ^ w) * 1099511628211ULL);
    h ^= h >> 29;
  }
  for (; n > 0; ++p, --n) h = (h ^ quint8(*p)) * 1099511628211ULL;
  // Mixing in the size makes the sum depend on the file's length as well as on its bytes.
  h ^= quint64(bytes.size());
  return (storeUidOf(dir) + ' ' + QString::number(h, 16)).toUtf8();
}

TEST_F(VectorStoreTest, AnIndexItsCheckFileDoesNotVouchForIsRebuiltOnceWithTheRightAnswers) {
  // Two stores whose chunks have the same ids and other vectors.
  const QString other = test::freshDir("kb-other");
  const QList<float> q = test::unitVector(42);
  QStringList expected;
  // Both stores are new and get one collection and forty chunks, so their ids match. Only the
  // vectors differ: seeds 100 to 139 in `dir`, 700 to 739 in `other`.
  for (const QString& d : {dir, other}) {
    VectorStore store(d);
    const qint64 collection = awaitTask(store.putCollection({0, "S", "", "#BB86FC"}));
    QList<DocumentChunk> chunks;
    for (int i = 0; i < 40; ++i) chunks.append(chunk(QString::number(i), test::unitVector((d == dir ? 100 : 700) + i)));
    awaitTask(store.putDocument(doc("x.txt", collection), chunks));
    if (d == dir) expected = contents(awaitTask(store.nearestChunks(q, 8)));
  }

  struct Case {
    const char* what;
    std::function<void()> harm;
  };
  const std::vector<Case> cases = {
      {"check file of the old format",
       [&] {
         // The sum is right for the index file and the store uid is right too, so it is the format
         // alone that must lead to the rebuild.
         const QByteArray old = checkFileOfTheOldFormat(dir);
         QFile::remove(dir + "/chunks.hnsw.check");
         test::writeFile(dir + "/chunks.hnsw.check", old);
       }},
      {"index and check file of another store",
       [&] {
         // The two copied files agree with each other but belong to another store. Since the chunk
         // ids exist here too, using them would give plausible chunks in the wrong order. The old
         // files are removed first because `QFile::copy` does not overwrite.
         for (const char* name : {"chunks.hnsw", "chunks.hnsw.check"}) {
           QFile::remove(dir + "/" + name);
           ASSERT_TRUE(QFile::copy(other + "/" + name, dir + "/" + name));
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.harm();
    {
      // This store lives in its own scope so that it has shut down and written its index before
      // the next one opens the same files.
      VectorStore store(dir);
      EXPECT_EQ(contents(awaitTask(store.nearestChunks(q, 8))), expected);
      EXPECT_EQ(store.indexRebuilds(), 1);
    }
    // Rebuilt once: the index written then is trusted from now on.
    VectorStore store(dir);
    EXPECT_EQ(contents(awaitTask(store.nearestChunks(q, 8))), expected);
    EXPECT_EQ(store.indexRebuilds(), 0);
  }
}

TEST_F(VectorStoreTest, AStaleIndexFileAndWritesOfAnotherConnectionAreCaughtUp) {
  const QList<float> q = test::unitVector(7);
  qint64 collection = 0;
  {
    VectorStore store(dir);
    collection = awaitTask(store.putCollection({0, "S", "", "#BB86FC"}));
    awaitTask(store.putDocument(doc("old.txt", collection), {chunk("old", test::unitVector(1))}));
  }
  // Keep the index of that moment, write more, then put the old index back.
  QDir().mkpath(dir + "/saved");
  // Index and check file are saved as a pair, after the store has closed. A single old file would
  // not fit its partner and would test a rebuild instead.
  QFile::copy(dir + "/chunks.hnsw", dir + "/saved/chunks.hnsw");
  QFile::copy(dir + "/chunks.hnsw.check", dir + "/saved/chunks.hnsw.check");
  {
    VectorStore store(dir);
    awaitTask(store.putDocument(doc("new.txt", collection), {chunk("new", q)}));
  }
  for (const char* name : {"chunks.hnsw", "chunks.hnsw.check"}) {
    QFile::remove(dir + "/" + name);
    QFile::copy(dir + "/saved/" + name, dir + "/" + name);
  }
  VectorStore a(dir);
  // The files put back are consistent but know only "old", while the database also holds "new".
  // The store has to find the missing chunk in the database.
  EXPECT_EQ(contents(awaitTask(a.nearestChunks(q, 1))), QStringList{"new"});
  // The gap is filled by adding what is missing, so a stale index costs no rebuild.
  EXPECT_EQ(a.indexRebuilds(), 0);

  // A second connection (as the CLI would be) writes; the first one sees it.
  VectorStore b(dir);
  const QList<float> other = test::unitVector(8);
  const qint64 added = awaitTask(b.putDocument(doc("cli.txt", collection), {chunk("from cli", other)}));
  // `a` already has its index loaded from the search above, so it must check for foreign writes at
  // each search and not only when opening.
  EXPECT_EQ(contents(awaitTask(a.nearestChunks(other, 1, QList<qint64>{collection}))), QStringList{"from cli"});
  awaitTask(b.removeChunks(awaitTask(b.chunkIdsOfDocument(added))));
  // Removals have to be followed as well. "old" and "new" are still there, so another chunk may
  // answer, just not the removed one.
  EXPECT_NE(contents(awaitTask(a.nearestChunks(other, 1))), QStringList{"from cli"});
}

TEST_F(VectorStoreTest, NothingCascadesAndDocumentsListNewestFirstWithTheirChunkCounts) {
  VectorStore store(dir);
  const qint64 collection = awaitTask(store.putCollection({0, "S", "", "#BB86FC"}));
  const qint64 older =
      awaitTask(store.putDocument(doc("Report.PDF", collection, 1000), {chunk("a", test::unitVector(1))}));
  const qint64 newer = awaitTask(store.putDocument(
      doc("notes.txt", collection, 2000), {chunk("b", test::unitVector(2)), chunk("c", test::unitVector(3))}));
  auto docs = awaitTask(store.documentsOfCollection(collection));
  ASSERT_EQ(docs.size(), 2);
  // The import dates decide the order: 2000 comes before 1000.
  EXPECT_EQ(docs[0].id, newer);
  EXPECT_EQ(docs[0].chunkCount, 2);
  EXPECT_EQ(docs[1].id, older);
  EXPECT_EQ(docs[1].importDate, QDateTime::fromMSecsSinceEpoch(1000));
  // The filter matches part of the file name regardless of case: "report" finds "Report.PDF".
  EXPECT_EQ(awaitTask(store.documentsOfCollection(collection, "report")).size(), 1);

  awaitTask(store.removeDocuments({older}));
  // The three chunks are "a" of the removed document plus "b" and "c". Callers who want a document
  // gone entirely must remove its chunks themselves, getting their ids from `chunkIdsOfDocument`.
  EXPECT_EQ(awaitTask(store.chunkCount()), 3);  // its chunk stays until removed explicitly
  awaitTask(store.removeCollection(collection));
  // The document still lists under the id of a collection that no longer exists.
  EXPECT_EQ(awaitTask(store.documentsOfCollection(collection)).size(), 1);
}

// The nearest chunk's text and distance.
std::pair<QString, double> nearest(VectorStore& store, const QList<float>& query) {
  const QList<ChunkMatch> hits = awaitTask(store.nearestChunks(query, 1));
  // 2.0 is the largest distance two unit vectors can have, so finding nothing counts as "far away"
  // and never passes for a match near 0.
  if (hits.isEmpty()) return {QString(), 2.0};
  return {hits[0].chunk.content, hits[0].distance};
}

// New vectors for the chunks, seeded from their ids.
QList<VectorStore::NewVector> newVectors(const QList<qint64>& ids, quint32 seed, int dimension = 384) {
  // Adding the id to the seed lets a test work out any chunk's new vector: seed 500 and id 4 give
  // `unitVector(504)`.
  QList<VectorStore::NewVector> out;
  for (qint64 id : ids) out.append({id, test::unitVector(seed + quint32(id), dimension)});
  return out;
}

TEST_F(VectorStoreTest, ReplacingEveryVectorSwapsThemAtOnceAndEveryIndexFollows) {
  VectorStore store(dir);
  const qint64 collection = awaitTask(store.putCollection({0, "S", "", "#BB86FC"}));
  QList<DocumentChunk> chunks;
  for (int i = 0; i < 30; ++i) chunks.append(chunk(QString::number(i), test::unitVector(100 + i)));
  const qint64 first = awaitTask(store.putDocument(doc("x.txt", collection), chunks));
  // The ids come in chunk order, so `ids[3]` is the chunk with the text "3", whose old vector has
  // seed 103.
  const QList<qint64> ids = awaitTask(store.chunkIdsOfDocument(first));
  // Another connection (the CLI, say) with its index loaded.
  VectorStore other(dir);
  // The search is there to make `other` load the old vectors into memory. Later it has to drop
  // them without being reopened.
  EXPECT_EQ(nearest(other, test::unitVector(103)).first, "3");
  const qint64 generation = awaitTask(store.vectorsGeneration());

  // The saved index of the old vectors, to put back later as a crash would
  // leave it.
  awaitTask(store.close());
  QDir().mkpath(dir + "/saved");
  for (const char* name : {"chunks.hnsw", "chunks.hnsw.check"})
    ASSERT_TRUE(QFile::copy(dir + "/" + name, dir + "/saved/" + name));

  // `store` was closed above to get its index onto disk and is used again here without an explicit
  // `open()`.
  awaitTask(store.beginVectorReplacement());
  // These vectors are set aside until the replacement is finished; searches do not see them yet.
  awaitTask(store.addReplacementVectors(newVectors(ids, 500)));
  // Meanwhile the old vectors answer.
  const auto [before, beforeDistance] = nearest(store, test::unitVector(103));
  EXPECT_EQ(before, "3");
  EXPECT_NEAR(beforeDistance, 0.0, 1e-4);
  // A document stored meanwhile: its chunk has no new vector yet, so nothing is swapped.
  const qint64 late = awaitTask(store.putDocument(doc("late.txt", collection), {chunk("late", test::unitVector(99))}));
  const QList<qint64> lateIds = awaitTask(store.chunkIdsOfDocument(late));
  // The argument is the last chunk id the caller has covered. "late" has a higher id, so the call
  // returns false and changes nothing. The vectors added so far are kept, which is why only the
  // one for "late" has to follow.
  EXPECT_FALSE(awaitTask(store.finishVectorReplacement(ids.last())));
  EXPECT_EQ(nearest(store, test::unitVector(103)).first, "3");
  EXPECT_EQ(awaitTask(store.vectorsGeneration()), generation);
  awaitTask(store.addReplacementVectors(newVectors(lateIds, 500)));
  EXPECT_TRUE(awaitTask(store.finishVectorReplacement(lateIds.last())));
  // The generation goes up by one per completed swap, not for the attempt that returned false. It
  // is how others can tell that the vectors changed though the chunk ids did not.
  EXPECT_EQ(awaitTask(store.vectorsGeneration()), generation + 1);

  // Every chunk now answers with its new vector, in this connection, in the
  // other one, and after a restart; the old vectors find nothing at ~0.
  const QList<float> newThree = test::unitVector(500 + quint32(ids[3]));
  const QList<float> newLate = test::unitVector(500 + quint32(lateIds[0]));
  for (VectorStore* s : {&store, &other}) {
    EXPECT_EQ(nearest(*s, newThree).first, "3");
    EXPECT_NEAR(nearest(*s, newThree).second, 0.0, 1e-4);
    EXPECT_EQ(nearest(*s, newLate).first, "late");
    // Searching with an old vector still returns some nearest chunk, so the test looks at the
    // distance: anything near 0 would mean that an old vector is still in the index.
    EXPECT_GT(nearest(*s, test::unitVector(103)).second, 0.5);
  }
  EXPECT_EQ(awaitTask(store.chunksOfDocument(first))[3].embedding, newThree);
  // Both connections are shut down before the files are reopened and exchanged, so neither can
  // write its index over them afterwards.
  store.shutdown();
  other.shutdown();
  {
    VectorStore reopened(dir);
    EXPECT_NEAR(nearest(reopened, newThree).second, 0.0, 1e-4);
    EXPECT_EQ(reopened.indexRebuilds(), 0) << "the index saved after the swap is taken";
  }
  // An index saved before the swap (a crash in between) is not taken: it
  // holds the old vectors under the same chunk ids.
  for (const char* name : {"chunks.hnsw", "chunks.hnsw.check"}) {
    QFile::remove(dir + "/" + name);
    ASSERT_TRUE(QFile::copy(dir + "/saved/" + name, dir + "/" + name));
  }
  VectorStore restarted(dir);
  EXPECT_EQ(nearest(restarted, newThree).first, "3");
  EXPECT_NEAR(nearest(restarted, newThree).second, 0.0, 1e-4);
  // Unlike an index that merely lacks chunks, this one cannot be caught up: all ids are present
  // and only the vectors behind them are old. It has to be built again.
  EXPECT_EQ(restarted.indexRebuilds(), 1);
}

TEST_F(VectorStoreTest, AReplacementTakesTheNewLengthAndAnAbandonedOneChangesNothing) {
  VectorStore store(dir);
  const qint64 collection = awaitTask(store.putCollection({0, "S", "", "#BB86FC"}));
  const qint64 document = awaitTask(store.putDocument(
      doc("x.txt", collection),
      {chunk("a", test::unitVector(1)), chunk("b", test::unitVector(2)), chunk("c", test::unitVector(3))}));
  const QList<qint64> ids = awaitTask(store.chunkIdsOfDocument(document));

  // Abandoned: the old vectors, their length and generation stay.
  awaitTask(store.beginVectorReplacement());
  // The new vectors have 128 values while the store still holds 384. A replacement is not held to
  // the stored length, as changing it is one of its uses.
  awaitTask(store.addReplacementVectors(newVectors(ids, 900, 128)));
  awaitTask(store.abandonVectorReplacement());
  EXPECT_EQ(awaitTask(store.vectorDimension()), 384);
  // A new store starts at generation 0, and abandoning a replacement does not count as a change.
  EXPECT_EQ(awaitTask(store.vectorsGeneration()), 0);
  EXPECT_EQ(nearest(store, test::unitVector(2)).first, "b");
  EXPECT_EQ(awaitTask(store.chunksOfDocument(document))[1].embedding, test::unitVector(2));

  // New vectors of one length only.
  awaitTask(store.beginVectorReplacement());
  awaitTask(store.addReplacementVectors(newVectors({ids[0]}, 900, 128)));
  // The first vector added sets the length of the replacement, here 128, so 64 is refused. The
  // replacement stays open and keeps what it had, and the calls below complete it.
  EXPECT_THROW(awaitTask(store.addReplacementVectors(newVectors({ids[1]}, 900, 64))), AppError);

  // An import that read the generation before a replacement finished holds
  // the old model's vectors: refused once the replacement is in.
  const qint64 generation = awaitTask(store.vectorsGeneration());
  // A chunk the new model gave no vector keeps its text and leaves the index.
  awaitTask(store.addReplacementVectors({{ids[1], {}}, {ids[2], test::unitVector(903, 128)}}));
  // "b" was given an empty vector, which counts as covered. A chunk with no entry at all would
  // make this return false.
  ASSERT_TRUE(awaitTask(store.finishVectorReplacement(ids.last())));
  EXPECT_EQ(awaitTask(store.vectorDimension()), 128);
  EXPECT_EQ(mismatch(store.requireDimension(384)), "384 vs 128");
  EXPECT_EQ(nearest(store, test::unitVector(903, 128)).first, "c");
  const QList<DocumentChunk> stored = awaitTask(store.chunksOfDocument(document));
  ASSERT_EQ(stored.size(), 3);
  EXPECT_EQ(stored[1].content, "b");
  EXPECT_TRUE(stored[1].embedding.isEmpty());
  // The limit is 8 and three chunks are stored, but "b" has no vector now, so two are found.
  EXPECT_EQ(awaitTask(store.nearestChunks(test::unitVector(902, 128), 8)).size(), 2);

  try {
    // The vector has the right length, 128, so the dimension check would let it through. Only the
    // outdated generation tells that it came from the earlier model.
    awaitTask(store.putDocument(doc("during.txt", collection), {chunk("d", test::unitVector(4, 128))}, generation));
    FAIL() << "must refuse";
  } catch (const AppError& e) {
    EXPECT_EQ(e.message(),
              "The knowledge base was embedded again with another model while during.txt was being imported. "
              "Import it again.");
  }
  // The refusal leaves no trace: still the one document and its three chunks.
  EXPECT_EQ(awaitTask(store.documentsOfCollection(collection)).size(), 1);
  EXPECT_EQ(awaitTask(store.chunkCount()), 3);
  // One that read it afterwards is taken.
  awaitTask(store.putDocument(doc("after.txt", collection), {chunk("e", test::unitVector(5, 128))},
                              awaitTask(store.vectorsGeneration())));
  EXPECT_EQ(awaitTask(store.chunkCount()), 4);
}

// A store written before sources kept their place: its tables lack the page
// and path columns. It opens, its chunks are found and cite the document
// alone, and its documents say why they cannot be opened; documents stored
// from then on keep both.
TEST_F(VectorStoreTest, AStoreWrittenBeforePagesWereKeptOpensAndCitesWithoutPages) {
  const QList<float> q = test::unitVector(5);
  {
    // The file is created by hand before any store opens it, so the tables are exactly those
    // written here.
    SQLite::Database db((dir + "/knowledge.sqlite").toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE knowledge_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    db.exec("CREATE TABLE knowledge_collections (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,"
            " description TEXT NOT NULL DEFAULT '', color_hex TEXT NOT NULL DEFAULT '')");
    db.exec("CREATE TABLE knowledge_documents (id INTEGER PRIMARY KEY AUTOINCREMENT, file_name TEXT NOT NULL,"
            " import_date INTEGER NOT NULL, total_tokens INTEGER NOT NULL DEFAULT 0,"
            " collection_id INTEGER NOT NULL DEFAULT 0)");
    db.exec("CREATE TABLE document_chunks (id INTEGER PRIMARY KEY AUTOINCREMENT, content TEXT NOT NULL,"
            " embedding BLOB, document_id INTEGER NOT NULL DEFAULT 0)");
    db.exec("INSERT INTO knowledge_meta VALUES ('store_uid', 'old-store'), ('dimension', '384')");
    db.exec("INSERT INTO knowledge_collections (name) VALUES ('Old')");
    db.exec("INSERT INTO knowledge_documents (file_name, import_date, total_tokens, collection_id)"
            " VALUES ('report.pdf', 1700000000000, 1, 1)");
    SQLite::Statement put(db, "INSERT INTO document_chunks (content, embedding, document_id) VALUES ('old text', ?, 1)");
    // An embedding is stored as the raw bytes of its floats: 384 values of 4 bytes make a blob of
    // 1536 bytes.
    put.bind(1, q.constData(), int(q.size() * sizeof(float)));
    put.exec();
    db.exec("PRAGMA user_version = 1");
  }
  VectorStore store(dir);
  // There is no index file either, so the vector can only be found by building the index from the
  // rows of the old tables.
  const QList<ChunkMatch> found = awaitTask(store.nearestChunks(q, 1));
  ASSERT_EQ(found.size(), 1);
  EXPECT_EQ(found[0].chunk.content, "old text");
  EXPECT_EQ(found[0].chunk.pages, std::nullopt);
  ASSERT_TRUE(found[0].chunk.document.has_value());
  EXPECT_EQ(found[0].chunk.document->filePath, QString());
  EXPECT_EQ(citationLabel(found[0].chunk.document->fileName, found[0].chunk.pages), "report.pdf");
  // The empty path of an old document leads to a reason of its own, so the user can be told that
  // the location was not recorded.
  EXPECT_EQ(document_opener::openProblem(found[0].chunk.document->filePath), document_opener::kPathNotKept);

  KnowledgeDocument fresh = doc("new.pdf", 1);
  fresh.filePath = dir + "/new.pdf";
  DocumentChunk paged = chunk("new text", test::unitVector(6));
  // Only the first chunk gets pages. The second shows that chunks with and without them can sit in
  // one document.
  paged.pages = PageRange{3, 4};
  const qint64 id = awaitTask(store.putDocument(fresh, {paged, chunk("no page", test::unitVector(7))}));
  EXPECT_EQ(awaitTask(store.getDocument(id))->filePath, dir + "/new.pdf");
  const QList<DocumentChunk> stored = awaitTask(store.chunksOfDocument(id));
  ASSERT_EQ(stored.size(), 2);
  EXPECT_EQ(stored[0].pages, (PageRange{3, 4}));
  EXPECT_EQ(stored[1].pages, std::nullopt);
  const QList<ChunkMatch> near = awaitTask(store.nearestChunks(test::unitVector(6), 1));
  ASSERT_EQ(near.size(), 1);
  // The pages and the document must come back with a search hit too, not just when the chunks of a
  // document are read.
  EXPECT_EQ(citationLabel(near[0].chunk.document->fileName, near[0].chunk.pages), "new.pdf, pp. 3–4");
}

TEST(PageCitation, NamesTheDocumentAndItsPageOrPages) {
  // First and last page are the same, so the label uses "p." and one number; 3 and 4 give "pp."
  // and a range. Without pages the file name stands alone, with no trailing comma.
  EXPECT_EQ(citationLabel("report.pdf", PageRange{12, 12}), "report.pdf, p. 12");
  EXPECT_EQ(citationLabel("report.pdf", PageRange{3, 4}), "report.pdf, pp. 3–4");
  EXPECT_EQ(citationLabel("notes.txt", std::nullopt), "notes.txt");
}

}  // namespace
