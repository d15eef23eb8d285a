// The keyword index beside the vectors: the query made of the user's text,
// the index kept in step with the chunks, its build for a file written before
// it, and the hybrid search that fuses keyword and vector ranks.

#include "knowledge_test_support.h"
#include "test_env.h"

#include "knowledge/keyword_query.h"
#include "knowledge/knowledge_controller.h"
#include "knowledge/knowledge_providers.h"
#include "knowledge/list_evidence.h"
#include "knowledge/vector_store.h"

#include <QDir>

#include <SQLiteCpp/Database.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

using namespace vantrell;
using test::awaitTask;

namespace {

constexpr int kDim = 16;

DocumentChunk chunk(const QString& text, QList<float> vector = test::unitVector(1, kDim)) {
  return {0, text, std::move(vector), 0, std::nullopt};
}

KnowledgeDocument doc(const QString& name, qint64 collection) {
  KnowledgeDocument d;
  d.fileName = name;
  d.importDate = QDateTime::fromMSecsSinceEpoch(1700000000000);
  d.collectionId = collection;
  return d;
}

QStringList contents(const QList<ChunkMatch>& matches) {
  QStringList out;
  for (const auto& m : matches) out << m.chunk.content;
  return out;
}

QString storeFile(const QString& dir) { return dir + "/knowledge.sqlite"; }

qint64 scalar(const QString& dir, const std::string& sql) {
  SQLite::Database db(storeFile(dir).toStdString(), SQLite::OPEN_READONLY);
  return db.execAndGet(sql).getInt64();
}

// The texts the keyword index finds for a word, by itself.
QStringList keywordHits(VectorStore& store, const QString& word,
                        std::optional<QList<qint64>> collections = std::nullopt) {
  return contents(
      awaitTask(store.searchChunks(word, test::unitVector(1, kDim), 50, collections, SearchMode::keywordsOnly)));
}

// A file as the store wrote it before it had a keyword index.
void makeVersionOne(const QString& dir) {
  SQLite::Database db(storeFile(dir).toStdString(), SQLite::OPEN_READWRITE);
  for (const char* sql : {"DROP TRIGGER chunk_keywords_insert", "DROP TRIGGER chunk_keywords_delete",
                          "DROP TRIGGER chunk_keywords_update", "DROP TABLE chunk_keywords",
                          "DELETE FROM knowledge_meta WHERE key LIKE 'keyword_build_%'", "PRAGMA user_version = 1"})
    db.exec(sql);
}

}  // namespace

TEST(KeywordQueryTest, TurnsAnyTextIntoQuotedTermsAndIdentifierPhrases) {
  struct Case {
    QString text;
    QString query;
  } cases[] = {
      {"", ""},
      {"   \t\n ", ""},
      {"\"NEAR(", "\"NEAR\""},
      {"a OR", "\"a\" OR \"OR\""},
      {"a AND NOT b", "\"a\" OR \"AND\" OR \"NOT\" OR \"b\""},
      {"NEAR(a b, 3)", "\"NEAR\" OR \"a\" OR \"b\" OR \"3\""},
      {"(boiler) \"service\"", "\"boiler\" OR \"service\""},
      {"serv* ^start col:x", "\"serv\" OR \"start\" OR \"col\" OR \"x\""},
      {"* \" ( ) : ^ + -", ""},
      {"part QX-7731 please", "\"QX-7731\" OR \"part\" OR \"please\""},
      {"snake_case_name", "\"snake_case_name\""},
      {"v1.2.3 and src/main.cpp", "\"v1.2.3\" OR \"src/main.cpp\" OR \"and\""},
      {"trailing- dash -leading a--b", "\"trailing\" OR \"dash\" OR \"leading\" OR \"a\" OR \"b\""},
      {"Café café CAFÉ", "\"Café\""},
      {"Ärger über 東京", "\"Ärger\" OR \"über\" OR \"東京\""},
  };
  for (const Case& c : cases) EXPECT_EQ(KeywordQuery::fromText(c.text), c.query) << c.text.toStdString();

  // A long text keeps a bounded number of terms, identifiers first.
  QString longText;
  for (int i = 0; longText.size() < 10000; ++i) longText += QStringLiteral("word%1 ").arg(i);
  longText += QStringLiteral("ZZ-1");
  const QString query = KeywordQuery::fromText(longText);
  EXPECT_TRUE(query.startsWith("\"ZZ-1\" OR \"word0\""));
  EXPECT_EQ(query.count(" OR ") + 1, KeywordQuery::kMaxTerms);
}

class KeywordSearchTest : public ::testing::Test {
 protected:
  QString dir = test::freshDir("kw");
};

// Every text of the table, user syntax included, searches without an error
// and means only its words.
TEST_F(KeywordSearchTest, NoTextRaisesAnErrorOrActsAsQuerySyntax) {
  VectorStore store(dir);
  const qint64 collection = awaitTask(store.putCollection({0, "S", "", ""}));
  awaitTask(store.putDocument(doc("d.txt", collection),
                              {chunk("alpha OR beta"), chunk("gamma delta"), chunk("part QX-7731 here"),
                               chunk("QX and 7731 apart"), chunk("snake_case_name src/main.cpp")}));
  QString huge;
  while (huge.size() < 10000) huge += QStringLiteral("(\"NEAR* OR ");
  struct Case {
    QString text;
    QStringList hits;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"\"NEAR(", {}},
      {"a OR", {"alpha OR beta"}},
      {"gamma NOT delta", {"gamma delta"}},
      {"gam*", {}},
      // In order, as one phrase: not the chunk holding both parts apart.
      {"QX-7731", {"part QX-7731 here"}},
      {"snake_case_name", {"snake_case_name src/main.cpp"}},
      {"src/main.cpp", {"snake_case_name src/main.cpp"}},
      {huge, {"alpha OR beta"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.left(40).toStdString());
    QStringList hits;
    EXPECT_NO_THROW(hits = keywordHits(store, c.text));
    EXPECT_EQ(hits, c.hits);
  }
  // The identifier as a phrase ranks the chunk holding it in order first.
  EXPECT_EQ(keywordHits(store, "which part is QX-7731?").value(0), "part QX-7731 here");
}

// Through the controller's deletes, as the screens delete: a document, then
// a whole bookshelf; then a wipe.
TEST(KeywordIndexTest, FollowsImportsDocumentAndCollectionDeletesAndAWipe) {
  ServiceContainer container;
  QDir(VectorStore::defaultPath()).removeRecursively();
  container.preset(settingsPreferencesProvider,
                   std::make_shared<PreferencesStore>(test::freshDir() + "/preferences.ini"));
  std::shared_ptr<VectorStore> store = awaitTask(container.read(vectorStoreProvider)->future());
  auto controller = container.read(knowledgeControllerProvider);
  const QString dir = store->directory();
  const qint64 a = awaitTask(store->putCollection({0, "A", "", ""}));
  const qint64 b = awaitTask(store->putCollection({0, "B", "", ""}));
  const qint64 d1 = awaitTask(store->putDocument(doc("one.txt", a), {chunk("apple one"), chunk("pear one")}));
  awaitTask(store->putDocument(doc("two.txt", a), {chunk("apple two")}));
  awaitTask(store->putDocument(doc("three.txt", b), {chunk("apple three")}));
  EXPECT_EQ(keywordHits(*store, "apple").size(), 3);
  EXPECT_EQ(keywordHits(*store, "apple", QList<qint64>{b}), QStringList{"apple three"});

  awaitTask(controller->deleteDocument(d1));
  EXPECT_EQ(keywordHits(*store, "pear"), QStringList{});
  EXPECT_EQ(keywordHits(*store, "apple").size(), 2);
  // One row of the index per stored chunk, no more.
  EXPECT_EQ(scalar(dir, "SELECT COUNT(*) FROM chunk_keywords_docsize"), 2);

  awaitTask(controller->deleteCollection(a));
  EXPECT_EQ(keywordHits(*store, "apple"), QStringList{"apple three"});
  EXPECT_EQ(scalar(dir, "SELECT COUNT(*) FROM chunk_keywords_docsize"), 1);

  awaitTask(store->wipe());
  EXPECT_EQ(scalar(dir, "SELECT COUNT(*) FROM chunk_keywords_docsize"), 0);
  EXPECT_TRUE(keywordHits(*store, "apple").isEmpty());
  container.dispose();
}

// A file from before the keyword index opens at once and gets it by the
// build, which reports its progress; chunks stored and removed while it runs
// are indexed exactly once, or not at all.
TEST_F(KeywordSearchTest, AFileFromBeforeTheIndexGetsItBuiltWithProgress) {
  const int count = 3 * VectorStore::kKeywordBatch + 7;
  qint64 first = 0;
  {
    VectorStore store(dir);
    const qint64 collection = awaitTask(store.putCollection({0, "S", "", ""}));
    QList<DocumentChunk> chunks;
    for (int i = 0; i < count; ++i) chunks.append(chunk(QStringLiteral("chunk number%1 common").arg(i)));
    first = awaitTask(store.putDocument(doc("big.txt", collection), chunks));
    awaitTask(store.close());
  }
  makeVersionOne(dir);

  VectorStore store(dir);
  awaitTask(store.open());
  EXPECT_EQ(scalar(dir, "PRAGMA user_version"), 2);
  EXPECT_TRUE(keywordHits(store, "number5").isEmpty());
  // Written while nothing is indexed yet: indexed by the write itself.
  const qint64 collection = awaitTask(store.putCollection({0, "T", "", ""}));
  awaitTask(store.putDocument(doc("late.txt", collection), {chunk("late arrival")}));
  const QList<qint64> ids = awaitTask(store.chunkIdsOfDocument(first));
  awaitTask(store.removeChunks({ids[3], ids[count - 1]}));

  QList<VectorStore::KeywordIndexProgress> reports;
  awaitTask(store.finishKeywordIndex([&](VectorStore::KeywordIndexProgress p) { reports.append(p); }));
  ASSERT_EQ(reports.size(), 4);
  EXPECT_EQ(reports.first().done, VectorStore::kKeywordBatch);
  EXPECT_EQ(reports.last().done, count - 2);
  for (const auto& r : reports) EXPECT_EQ(r.total, count - 2);

  EXPECT_EQ(scalar(dir, "SELECT COUNT(*) FROM chunk_keywords_docsize"), count - 2 + 1);
  EXPECT_EQ(scalar(dir, "SELECT COUNT(*) FROM knowledge_meta WHERE key LIKE 'keyword_build_%'"), 0);
  EXPECT_EQ(keywordHits(store, "number5"), QStringList{"chunk number5 common"});
  EXPECT_TRUE(keywordHits(store, "number3").isEmpty());
  EXPECT_EQ(keywordHits(store, "arrival"), QStringList{"late arrival"});
  // A finished build does nothing more.
  reports.clear();
  awaitTask(store.finishKeywordIndex([&](VectorStore::KeywordIndexProgress p) { reports.append(p); }));
  EXPECT_TRUE(reports.isEmpty());
}

// Fusion by reciprocal rank on a hand-made case: four chunks, the vector
// ranks and the keyword ranks set so that each mode gives its own order.
// Too few candidates to judge how much each list tells, so the weighed
// fusion keeps this order too; it only takes its lists deeper.
TEST_F(KeywordSearchTest, HybridFusesBothRanksAndKeywordOnlyHitsGetTheirDistance) {
  VectorStore store(dir);
  const qint64 collection = awaitTask(store.putCollection({0, "S", "", ""}));
  // q along the first axis; the others leaning away from it by more and more.
  const auto leaning = [](int axis, float amount) {
    QList<float> v(kDim, 0.0f);
    v[0] = 1.0f;
    v[axis] = amount;
    const float length = std::sqrt(1.0f + amount * amount);
    for (float& x : v) x /= length;
    return v;
  };
  const QList<float> q = leaning(1, 0.0f);
  QList<float> opposite = q;
  for (float& x : opposite) x = -x;
  // Nearest to q first: "near", "middle" (holds the code once), "far";
  // "code" holds the code twice but has the opposite vector.
  awaitTask(store.putDocument(doc("d.txt", collection),
                              {chunk("near words only", leaning(1, 0.1f)), chunk("middle words ZX-42", leaning(2, 1.0f)),
                               chunk("far words only", leaning(3, 3.0f)), chunk("code ZX-42 ZX-42", opposite)}));
  const auto search = [&](SearchMode mode, int k = 4, VectorStore::Fusion fusion = VectorStore::Fusion::byRank) {
    return awaitTask(store.searchChunks("ZX-42", q, k, std::nullopt, mode, fusion));
  };
  EXPECT_EQ(contents(search(SearchMode::meaningOnly, 3)),
            (QStringList{"near words only", "middle words ZX-42", "far words only"}));
  EXPECT_EQ(contents(search(SearchMode::keywordsOnly)), (QStringList{"code ZX-42 ZX-42", "middle words ZX-42"}));
  // middle: 1/62 + 1/62; code: 1/61 (keywords #1, not among the three
  // nearest); near: 1/61 (meaning #1; equal to code, the keyword hit first);
  // far: 1/63.
  const QList<ChunkMatch> hybrid = search(SearchMode::hybrid, 3);
  EXPECT_EQ(contents(hybrid), (QStringList{"middle words ZX-42", "code ZX-42 ZX-42", "near words only"}));
  EXPECT_EQ(hybrid[0].meaningRank, 2);
  EXPECT_EQ(hybrid[0].keywordRank, 2);
  EXPECT_EQ(hybrid[1].meaningRank, 0);
  EXPECT_EQ(hybrid[1].keywordRank, 1);
  EXPECT_EQ(hybrid[2].meaningRank, 1);
  EXPECT_EQ(hybrid[2].keywordRank, 0);
  // Not among the three nearest, yet its distance is that of its vector: 2.
  EXPECT_NEAR(hybrid[1].distance, 2.0, 1e-5);
  EXPECT_NEAR(hybrid[2].distance, 1.0 - 1.0 / std::sqrt(1.01), 1e-5);
  // Weighed: the same order; "code" is now also the fourth nearest of the
  // deeper meaning list (1/61 + 1/64, still below middle's 2/62).
  const QList<ChunkMatch> weighed = search(SearchMode::hybrid, 3, VectorStore::Fusion::byEvidence);
  EXPECT_EQ(contents(weighed), contents(hybrid));
  EXPECT_EQ(weighed[1].meaningRank, 4);
  EXPECT_EQ(weighed[1].keywordRank, 1);
}

// A list's weight from how far its best stands above the scores of the
// chunks searched.
TEST(ListEvidenceTest, ABestNoBetterThanChanceWeighsNothingAndOneFarAboveWeighsMuch) {
  std::mt19937_64 rng(7);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<double> all(3600);
  for (double& x : all) x = g(rng);
  const double bestByChance = *std::max_element(all.begin(), all.end());
  const std::vector<double> sample(all.begin(), all.begin() + 256);
  EXPECT_LT(ListEvidence::weight(bestByChance, sample, 0, all.size()), 1.0);
  EXPECT_GT(ListEvidence::weight(10.0, sample, 0, all.size()), 10.0);
  // One chunk of 3 600 holds the code: far above the others' zeros.
  EXPECT_GT(ListEvidence::weight(12.5, {12.5}, 3599, 3600), 100.0);
  // Every chunk alike: nothing to tell by; a best above them all alike.
  EXPECT_EQ(ListEvidence::weight(0.4, std::vector<double>(256, 0.4), 0, 3600), 0.0);
  EXPECT_EQ(ListEvidence::weight(0.5, std::vector<double>(256, 0.4), 0, 3600), ListEvidence::kMaxWeight);
  // Too few to judge: the weight of plain reciprocal rank.
  EXPECT_EQ(ListEvidence::weight(0.9, {0.9, 0.1, 0.05}, 0, 3), 1.0);
}

// The weighed fusion on a hand-made case of 80 chunks: three hold the code
// ZX-42 (the more often, the better their keyword rank), one the code QY-7;
// all four lie at the bottom of the meaning list. Towards one query vector
// the similarities fall in even steps (nothing stands above the rest:
// that list tells nothing); towards another, one chunk is far nearer than
// all the rest.
TEST_F(KeywordSearchTest, AFlatMeaningListPushesOutNoKeywordHitAndASeparatedOneStillEnters) {
  VectorStore store(dir);
  const qint64 collection = awaitTask(store.putCollection({0, "S", "", ""}));
  constexpr int count = 80;
  constexpr int apartAt = 10;
  const auto codeChunk = [](int code) {
    return QStringLiteral("ZX-42 ").repeated(3 - code) + QStringLiteral("code %1").arg(code);
  };
  QList<DocumentChunk> chunks;
  for (int i = 0; i < count; ++i) {
    const double flat = 0.8 - 0.005 * i;
    const double separated = i == apartAt ? 0.55 : 0.1 - 0.0005 * i;
    QList<float> v(kDim, 0.0f);
    v[0] = float(flat);
    v[1] = float(separated);
    v[2 + i % (kDim - 2)] = float(std::sqrt(1.0 - flat * flat - separated * separated));
    const int code = i - (count - 3);  // 0..2 for the last three
    QString text = QStringLiteral("plain words %1").arg(i);
    if (code >= 0) text = codeChunk(code);
    if (i == count - 4) text = QStringLiteral("the QY-7 chunk");
    chunks.append(chunk(text, v));
  }
  awaitTask(store.putDocument(doc("d.txt", collection), chunks));
  const auto search = [&](const QString& text, QList<float> q, VectorStore::Fusion fusion) {
    return contents(awaitTask(store.searchChunks(text, std::move(q), 3, std::nullopt, SearchMode::hybrid, fusion)));
  };
  QList<float> flatQuery(kDim, 0.0f);
  flatQuery[0] = 1.0f;
  QList<float> separatedQuery(kDim, 0.0f);
  separatedQuery[1] = 1.0f;
  // Reciprocal rank gives the flat list every other place.
  EXPECT_EQ(search("ZX-42", flatQuery, VectorStore::Fusion::byRank),
            (QStringList{codeChunk(0), "plain words 0", codeChunk(1)}));
  EXPECT_EQ(search("ZX-42", flatQuery, VectorStore::Fusion::byEvidence),
            (QStringList{codeChunk(0), codeChunk(1), codeChunk(2)}));
  // The chunk standing apart and the one chunk holding its code both stand
  // far above the rest of their lists: both are among the first two.
  const QStringList both = search("QY-7", separatedQuery, VectorStore::Fusion::byEvidence);
  ASSERT_EQ(both.size(), 3);
  EXPECT_TRUE(both.mid(0, 2).contains(QStringLiteral("plain words %1").arg(apartAt))) << both.join(" | ").toStdString();
  EXPECT_TRUE(both.mid(0, 2).contains(QStringLiteral("the QY-7 chunk"))) << both.join(" | ").toStdString();
}

// Questions of words that many chunks hold are ranked without FTS5 scoring
// every match: the order must still be FTS5's own over all the matches,
// whether a rarer word is among them or not, and whether a word is held by
// nearly every chunk (BM25 gives it next to no weight) or by fewer.
TEST_F(KeywordSearchTest, ABroadQuestionRanksAsScoringEveryMatchWould) {
  VectorStore store(dir);
  const qint64 collection = awaitTask(store.putCollection({0, "S", "", ""}));
  std::mt19937 rng(7);
  const QStringList common = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"};
  for (int d = 0; d < 6; ++d) {
    QList<DocumentChunk> chunks;
    for (int c = 0; c < 1500; ++c) {
      // Lengths and counts of each word vary, so that both count in BM25.
      QStringList words;
      const int length = 4 + int(rng() % 30);
      for (int w = 0; w < length; ++w) words << common[int(rng() % common.size())];
      if (rng() % 20 != 0) words << "everywhere";
      if (d == 4 && c == 321) words << "zephyr";
      chunks << chunk(words.join(' '));
    }
    awaitTask(store.putDocument(doc(QStringLiteral("d%1.txt").arg(d), collection), chunks));
  }
  const auto expected = [&](const QString& text, int k) {
    SQLite::Database db(storeFile(dir).toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, "SELECT c.content FROM chunk_keywords k JOIN document_chunks c ON c.id = k.rowid"
                            " WHERE chunk_keywords MATCH ? ORDER BY k.rank, k.rowid LIMIT ?");
    q.bind(1, KeywordQuery::fromText(text).toStdString());
    q.bind(2, k);
    QStringList out;
    while (q.executeStep()) out << QString::fromStdString(q.getColumn(0).getString());
    return out;
  };
  for (const QString text : {"alpha bravo charlie delta echo", "golf hotel", "Everywhere alpha",
                             "everywhere", "alpha bravo charlie zephyr"}) {
    SCOPED_TRACE(text.toStdString());
    for (int k : {1, 8, 50}) {
      const QStringList hits = keywordHits(store, text).mid(0, k);
      const QStringList wanted = expected(text, k);
      ASSERT_EQ(wanted.size(), k);
      EXPECT_EQ(contents(awaitTask(store.searchChunks(text, test::unitVector(1, kDim), k, std::nullopt,
                                                      SearchMode::keywordsOnly))),
                wanted);
      EXPECT_EQ(hits, wanted);
    }
  }
  // The rare word names its chunk first, in the weighed hybrid search too.
  const QList<ChunkMatch> hybrid =
      awaitTask(store.searchChunks("alpha bravo charlie zephyr", test::unitVector(1, kDim), 5, std::nullopt,
                                   SearchMode::hybrid, VectorStore::Fusion::byEvidence));
  ASSERT_FALSE(hybrid.isEmpty());
  EXPECT_TRUE(hybrid[0].chunk.content.endsWith("zephyr"));
  EXPECT_EQ(hybrid[0].keywordRank, 1);
}
