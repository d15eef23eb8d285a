// An embedding model named like nomic's expects "search_document: " before
// every passage and "search_query: " before every question. tiny-embed-nomic
// carries that name over tiny-embed's weights, so what reached the model is
// read off the vectors: a stored chunk is tiny-embed's vector of the passage
// with its prefix, and a search finds the chunk that lies where the question
// with its prefix embeds.

#include "knowledge_test_support.h"
#include "test_env.h"

#include "ai/ai_providers.h"
#include "knowledge/knowledge_controller.h"
#include "knowledge/knowledge_providers.h"
#include "knowledge/rag_retriever.h"
#include "knowledge/reembed_job.h"
#include "knowledge/vector_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace vantrell;
using test::awaitTask;

namespace {

float largestDifference(const QList<float>& a, const QList<float>& b) {
  if (a.size() != b.size()) return INFINITY;
  float most = 0;
  for (qsizetype i = 0; i < a.size(); ++i) most = std::max(most, std::abs(a[i] - b[i]));
  return most;
}

class TaskPrefixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::useFreshKnowledgeBase(container, VANTRELL_TINY_EMBED_NOMIC_PATH);
    controller = container.read(knowledgeControllerProvider);
  }

  std::shared_ptr<VectorStore> store() { return awaitTask(container.read(vectorStoreProvider)->future()); }

  // One chunk per line.
  qint64 importLines(const QStringList& lines) {
    const qint64 collection = awaitTask(controller->createCollection("Manuals"));
    const QString path = test::freshDir("files") + "/manual.txt";
    test::writeFile(path, lines.join('\n').toUtf8());
    RagRecipe recipe;
    recipe.strategy = ChunkingStrategy::regexHierarchical;
    recipe.separators = {"\\n"};
    awaitTask(controller->importDocument(path, recipe, collection));
    return collection;
  }

  QList<DocumentChunk> storedChunks(qint64 collection) {
    QList<DocumentChunk> out;
    for (const auto& d : awaitTask(store()->documentsOfCollection(collection)))
      out += awaitTask(store()->chunksOfDocument(d.id));
    return out;
  }

  // Every stored vector is the plain model's vector of "search_document: " and
  // the chunk's text, and not that of the text alone.
  void expectPassagePrefixes(qint64 collection, int count) {
    const QList<DocumentChunk> chunks = storedChunks(collection);
    ASSERT_EQ(chunks.size(), count);
    for (const DocumentChunk& c : chunks) {
      SCOPED_TRACE(c.content.toStdString());
      EXPECT_LT(largestDifference(c.embedding, test::plainEmbedding("search_document: " + c.content)), 1e-5f);
      EXPECT_GT(largestDifference(c.embedding, test::plainEmbedding(c.content)), 1e-3f);
    }
  }

  ServiceContainer container;
  std::shared_ptr<KnowledgeController> controller;
  const QStringList lines = {"The boiler needs a yearly service by a certified technician.",
                             "Reset the thermostat by holding its button for ten seconds."};
};

TEST_F(TaskPrefixTest, TheLoadedModelKnowsItsPrefixes) {
  auto embedder = awaitTask(container.read(embedderProvider)->future());
  EXPECT_EQ(embedder->prefixes(), (EmbeddingPrefixes{"search_query: ", "search_document: "}));
}

TEST_F(TaskPrefixTest, AnImportEmbedsEveryPassageWithThePassagePrefix) {
  expectPassagePrefixes(importLines(lines), 2);
}

TEST_F(TaskPrefixTest, ReembeddingWithAPrefixModelEmbedsEveryPassageWithThePassagePrefix) {
  // Imported first with the plain model, whose vectors are the bare texts'.
  container.read(settingsProvider)->setEmbeddingModelPath(VANTRELL_TINY_EMBED_PATH);
  const qint64 collection = importLines(lines);
  const QList<DocumentChunk> before = storedChunks(collection);
  ASSERT_EQ(before.size(), 2);
  EXPECT_LT(largestDifference(before[0].embedding, test::plainEmbedding(before[0].content)), 1e-5f);

  auto job = std::make_shared<ReembedJob>("tiny-embed-nomic.gguf");
  awaitTask(controller->reembedKnowledgeBase(VANTRELL_TINY_EMBED_NOMIC_PATH, job));
  EXPECT_EQ(job->state().phase, ReembedProgress::Phase::finished);
  expectPassagePrefixes(collection, 2);
}

TEST_F(TaskPrefixTest, TheChatsRetrievalAsksWithTheQueryPrefix) {
  const QString question = "How do I reset the thermostat?";
  const qint64 collection = test::putPrefixProbe(*store(), question);
  const QList<DocumentChunk> found =
      awaitTask(container.read(ragRetrieverProvider)->getRawChunksForQuestion(question, collection, std::nullopt));
  ASSERT_EQ(found.size(), 2);
  EXPECT_EQ(found[0].content, test::kAskedWithPrefix);
}

}  // namespace
