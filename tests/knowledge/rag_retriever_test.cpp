// Retrieval for the chat: within the chosen bookshelf and the session's hidden
// one, at most 5 nearest first, and never a failure.

#include "knowledge_test_support.h"
#include "test_env.h"

#include "knowledge/knowledge_controller.h"
#include "knowledge/knowledge_providers.h"
#include "knowledge/rag_retriever.h"
#include "knowledge/vector_store.h"
#include "platform/preferences_store.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace vantrell;
using test::awaitTask;

namespace {

// Each test imports small text files through the controller and then questions the retriever. Both
// come from one container set up in SetUp, so the retriever searches what the controller has just
// stored. The import helper fixes where chunks begin and end, and the ask helper reduces the
// answer to its texts in ranked order, so tests can compare plain strings.
class RagRetrieverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::useFreshKnowledgeBase(container, VANTRELL_TINY_EMBED_PATH);
    controller = container.read(knowledgeControllerProvider);
    retriever = container.read(ragRetrieverProvider);
  }

  // One chunk per line of `lines`.
  void import(const QString& name, const QStringList& lines, qint64 collection) {
    const QString path = dir + "/" + name;
    test::writeFile(path, lines.join('\n').toUtf8());
    RagRecipe recipe;
    recipe.strategy = ChunkingStrategy::regexHierarchical;
    // The pattern is the regex \n, so every line feed ends a chunk. The regex strategy drops parts
    // of 10 characters or fewer, so test lines must be longer than that to be found.
    recipe.separators = {"\\n"};
    awaitTask(controller->importDocument(path, recipe, collection));
  }

  QStringList ask(const QString& question, qint64 collection, std::optional<QString> session = std::nullopt) {
    QStringList out;
    for (const auto& c : awaitTask(retriever->getRawChunksForQuestion(question, collection, session))) {
      // Each hit must carry the document it came from. A failed EXPECT is recorded but the loop
      // goes on, so the caller still gets the whole list.
      EXPECT_TRUE(c.document.has_value());
      out << c.content;
    }
    return out;
  }

  ServiceContainer container;
  std::shared_ptr<KnowledgeController> controller;
  std::shared_ptr<RagRetriever> retriever;
  // Initialised with the fixture, which gtest builds anew for each test, so it is ready before
  // SetUp runs.
  QString dir = test::freshDir("files");
};

TEST_F(RagRetrieverTest, FindsOnlyTheChosenCollectionNearestFirst) {
  const qint64 empty = awaitTask(controller->createCollection("Empty"));
  const qint64 collection = awaitTask(controller->createCollection("Shelf"));
  const qint64 other = awaitTask(controller->createCollection("Other"));
  import("s.txt", {"The invoice is due at the end of May.", "Cats sleep for most of the day.",
                   "Rainfall was heavy in the north."},
         collection);
  import("o.txt", {"The invoice is due at the end of May!", "Something else entirely here."}, other);

  EXPECT_TRUE(ask("The invoice is due at the end of May.", empty).isEmpty());
  const QStringList found = ask("Cats sleep for most of the day.", collection);
  // The shelf holds three chunks, under the limit of five, so even the unrelated ones come back.
  // ASSERT stops here on a wrong size, before found[0] is read.
  ASSERT_EQ(found.size(), 3);
  EXPECT_EQ(found[0], "Cats sleep for most of the day.");  // the same text: distance 0
  EXPECT_TRUE(found.contains("The invoice is due at the end of May."));
  // This sentence differs from the shelf's own only in its last character, so a hit leaking from
  // the other collection would show.
  EXPECT_FALSE(found.contains("The invoice is due at the end of May!"));
}

TEST_F(RagRetrieverTest, KeepsTheFirstFiveOfEightAndAddsTheSessionCollection) {
  const qint64 collection = awaitTask(controller->createCollection("Shelf"));
  QStringList lines;
  // Seven lines, 0 to 6; the attachment imported below makes the eighth chunk.
  for (int i = 0; i < 7; ++i) lines << QStringLiteral("Shelf fact number %1 about the harbour.").arg(i);
  import("many.txt", lines, collection);
  EXPECT_EQ(ask("harbour facts", collection).size(), 5);

  const qint64 session = awaitTask(controller->getOrCreateSessionCollection("s-1"));
  import("attached.txt", {"Attachment: the password policy requires twelve characters."}, session);
  const QString attached = "Attachment: the password policy requires twelve characters.";
  // value(0) gives an empty string for an empty list, so a missing hit fails the comparison
  // instead of reading out of range.
  EXPECT_EQ(ask(attached, collection, QString("s-1")).value(0), attached);
  EXPECT_FALSE(ask(attached, collection).contains(attached));
  // An unknown session id adds no hits, and the question is still answered without an error.
  EXPECT_FALSE(ask(attached, collection, QString("no-such-session")).contains(attached));
}

TEST_F(RagRetrieverTest, WithoutAnEmbeddingModelTheAnswerIsEmpty) {
  const qint64 collection = awaitTask(controller->createCollection("Shelf"));
  import("s.txt", {"Something worth finding again."}, collection);
  // Cleared only after the import, which needs the model to embed the chunk. The shelf is
  // therefore not empty, and the empty answer comes from the missing model.
  container.read(settingsProvider)->setEmbeddingModelPath("");
  EXPECT_TRUE(ask("Something worth finding again.", collection).isEmpty());
}

}  // namespace
