// The retrieval tuner on a real vector store with the tiny embedder: nearest
// hits over all bookshelves, then the chosen shelf's, at most topK of them.

#include "await_task.h"
#include "test_env.h"

#include "ai/ai_providers.h"
#include "ai/gguf_embedder.h"
#include "ai/math_utils.h"
#include "knowledge/knowledge_providers.h"
#include "knowledge/vector_store.h"
#include "platform/preferences_store.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"
#include "trainer/rag_tuner_notifier.h"

#include "../knowledge/knowledge_test_support.h"

#include <QDir>
#include <QRandomGenerator>

#include <cmath>

#include <gtest/gtest.h>

using namespace vantrell;
using test::awaitTask;

namespace {

// `base` moved by `amount` towards a random direction, normalised.
QList<float> near(const QList<float>& base, quint32 seed, float amount) {
  QRandomGenerator rng(seed);
  QList<float> v(base.size());
  for (qsizetype i = 0; i < v.size(); ++i) v[i] = base[i] + amount * float(rng.generateDouble() * 2 - 1);
  return normalizeVector(v);
}

TEST(RagTunerTest, TokenEstimateRoundsHalvesAwayFromZero) {
  const struct {
    int length;
    int tokens;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {5, 1}, {6, 2}, {10, 3}, {14, 4}};
  for (const auto& c : cases)
    EXPECT_EQ(RagTunerNotifier::estimateTokens(QString(c.length, QLatin1Char('x'))), c.tokens) << c.length;
}

class RagTunerSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir(VectorStore::defaultPath()).removeRecursively();
    container.preset(settingsPreferencesProvider,
                     std::make_shared<PreferencesStore>(test::freshDir() + "/preferences.ini"));
  }

  ServiceContainer container;
  RagTunerNotifier tuner{container};
};

TEST_F(RagTunerSearchTest, NothingLoadedIsAnErrorAndABlankQueryDoesNothing) {
  awaitTask(tuner.performSearch("   ", 1));
  EXPECT_EQ(tuner.state(), RagTunerState{});

  awaitTask(tuner.performSearch("valves", 1));
  EXPECT_FALSE(tuner.state().isSearching);
  EXPECT_TRUE(tuner.state().results.isEmpty());
  EXPECT_EQ(tuner.state().errorMessage, "Error while searching: Exception: Embedder or Datebase not loaded.");
}

TEST_F(RagTunerSearchTest, KeepsTheChosenCollectionsHitsAmongThreeTimesTopK) {
  container.read(settingsProvider)->setEmbeddingModelPath(VANTRELL_TINY_EMBED_PATH);
  auto embedder = awaitTask(container.read(embedderProvider)->future());
  auto store = awaitTask(container.read(vectorStoreProvider)->future());
  const QString query = "pump valves";
  const QList<float> q = normalizeVector(awaitTask(embedder->generateEmbedding(query)));

  const qint64 crowded = awaitTask(store->putCollection({0, "Crowded", "", "#BB86FC"}));
  const qint64 distant = awaitTask(store->putCollection({0, "Distant", "", "#BB86FC"}));
  // Nine chunks very close to the query on one shelf, two further away on the other.
  QList<DocumentChunk> close, far;
  for (int i = 0; i < 9; ++i) close.append({0, QString("close %1").arg(i), near(q, 100 + i, 0.002f * (i + 1)), 0, {}});
  for (int i = 0; i < 2; ++i) far.append({0, QString("far %1").arg(i), near(q, 200 + i, 0.2f * (i + 1)), 0, {}});
  awaitTask(store->putDocument({0, "close.txt", QDateTime::currentDateTime(), 9, crowded, 0}, close));
  awaitTask(store->putDocument({0, "far.txt", QDateTime::currentDateTime(), 2, distant, 0}, far));

  // topK 3: the 9 nearest all belong to the other shelf.
  awaitTask(tuner.performSearch(query, distant));
  EXPECT_TRUE(tuner.state().results.isEmpty());
  EXPECT_TRUE(tuner.state().errorMessage.isEmpty());

  awaitTask(tuner.performSearch(query, crowded));
  ASSERT_EQ(tuner.state().results.size(), 3);
  EXPECT_EQ(tuner.state().results[0].text, "close 0");
  EXPECT_EQ(tuner.state().results[0].documentName, "close.txt");
  EXPECT_EQ(tuner.state().results[0].tokenCount, 2);  // 7 characters
  EXPECT_LE(tuner.state().results[0].distance, tuner.state().results[1].distance);

  // topK 4 asks for 12 hits: the distant shelf's two are among them. Changing
  // topK alone does not search again.
  tuner.updateTopK(4);
  EXPECT_EQ(tuner.state().results.size(), 3);
  awaitTask(tuner.performSearch(query, distant));
  ASSERT_EQ(tuner.state().results.size(), 2);
  EXPECT_EQ(tuner.state().results[0].text, "far 0");
  EXPECT_GT(tuner.state().results[0].distance, 0.0);
}

// A model named like nomic's is asked with "search_query: " before the query:
// the hit at distance 0 is the probe's chunk that lies where the prefixed
// query embeds.
TEST_F(RagTunerSearchTest, AModelThatExpectsPrefixesIsAskedWithTheQueryPrefix) {
  container.read(settingsProvider)->setEmbeddingModelPath(VANTRELL_TINY_EMBED_NOMIC_PATH);
  awaitTask(container.read(embedderProvider)->future());
  auto store = awaitTask(container.read(vectorStoreProvider)->future());
  const QString query = "pump valves";
  const qint64 collection = test::putPrefixProbe(*store, query);

  awaitTask(tuner.performSearch(query, collection));
  EXPECT_EQ(tuner.state().errorMessage, "");
  ASSERT_EQ(tuner.state().results.size(), 2);
  EXPECT_EQ(tuner.state().results[0].text, test::kAskedWithPrefix);
  EXPECT_NEAR(tuner.state().results[0].distance, 0.0, 1e-4);
  EXPECT_GT(tuner.state().results[1].distance, 1e-3);
}

}  // namespace
