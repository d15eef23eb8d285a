// The embedder on the real llama.cpp with the generated bert model.

#include "ai_test_support.h"
#include "test_env.h"

#include "ai/gguf_embedder.h"
#include "core/app_error.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vantrell;
using test::awaitTask;

namespace {

// Euclidean length, summed in double so that rounding over hundreds of float components stays far
// below the tests' tolerance of 1e-5. For {3, 4} the sum is 25 and the result 5.
double norm(const QList<float>& v) {
  double sum = 0;
  for (float x : v) sum += double(x) * x;
  return std::sqrt(sum);
}

TEST(GgufEmbedderTest, IdenticalTextsGiveIdenticalUnitVectors) {
  GgufEmbedder embedder;
  awaitTask(embedder.initialize(VANTRELL_TINY_EMBED_PATH));
  const QList<float> a = awaitTask(embedder.generateEmbedding("The quick brown fox jumps over the lazy dog."));
  ASSERT_EQ(a.size(), 384);
  EXPECT_NEAR(norm(a), 1.0, 1e-5);
  // Compared exactly, without a tolerance: a repeated call on the same embedder must not be
  // influenced by the one before it.
  EXPECT_EQ(awaitTask(embedder.generateEmbedding("The quick brown fox jumps over the lazy dog.")), a);
  // Guards against an embedder that returns the same vector for everything, which would pass the
  // checks above.
  EXPECT_NE(awaitTask(embedder.generateEmbedding("Invoices are due at the end of the month.")), a);
  awaitTask(embedder.dispose());
}

TEST(GgufEmbedderTest, TextsLongerThanTheContextAreCutToFitAndEmptyTextsWork) {
  GgufEmbedder embedder;
  awaitTask(embedder.initialize(VANTRELL_TINY_EMBED_PATH));
  // At about five tokens per repetition, the 512-token limit is reached after roughly a hundred of
  // the 400, so the ending added below lies far behind the cut.
  const QString longText = QString("lorem ipsum dolor sit amet ").repeated(400);  // ~2000 tokens
  const QList<float> cut = awaitTask(embedder.generateEmbedding(longText));
  EXPECT_NEAR(norm(cut), 1.0, 1e-5);
  // Only the first 512 tokens count: a different tail changes nothing.
  EXPECT_EQ(awaitTask(embedder.generateEmbedding(longText + "completely different ending")), cut);
  // Empty text must still give a vector of length 1, not zeros or the NaN that dividing by a zero
  // length would produce.
  EXPECT_NEAR(norm(awaitTask(embedder.generateEmbedding(""))), 1.0, 1e-5);
}

TEST(GgufEmbedderTest, WithoutAModelEmbeddingFailsAndBadFilesFailToLoad) {
  GgufEmbedder embedder;
  // Caught by hand rather than with EXPECT_THROW because the exact text is compared too.
  try {
    awaitTask(embedder.generateEmbedding("x"));
    FAIL() << "must fail";
  } catch (const AppError& e) {
    EXPECT_EQ(e.text(), "Exception: Embedder nicht initialisiert!");
  }
  // The directory is fresh, so the file is certain to be missing. Any standard exception is
  // accepted here, whereas embedding without a model must raise an AppError.
  EXPECT_THROW(awaitTask(embedder.initialize(test::freshDir() + "/missing.gguf")), std::exception);
  EXPECT_FALSE(embedder.isLoaded());
  // After a failed load the embedder must behave as if none had been tried, and not use a
  // half-loaded model.
  EXPECT_THROW(awaitTask(embedder.generateEmbedding("x")), AppError);
  // Disposing must be harmless both when no model was ever loaded and when repeated.
  awaitTask(embedder.dispose());
  awaitTask(embedder.dispose());
}

// The prefixes come from the loaded file's name; a model without any embeds
// either role as the bare text, one named like nomic's puts its prefix in
// front (tiny-embed-nomic has tiny-embed's weights, so the vectors compare).
TEST(GgufEmbedderTest, EachRoleIsEmbeddedWithThePrefixTheLoadedModelExpects) {
  const QString text = "Where is the invoice?";
  GgufEmbedder plain, nomic;
  // Before a load there are no prefixes, the same state that disposing has to restore at the end
  // of this test.
  EXPECT_EQ(plain.prefixes(), EmbeddingPrefixes());
  awaitTask(plain.initialize(VANTRELL_TINY_EMBED_PATH));
  awaitTask(nomic.initialize(VANTRELL_TINY_EMBED_NOMIC_PATH));
  EXPECT_EQ(plain.prefixes(), EmbeddingPrefixes());
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(nomic.prefixes(), (EmbeddingPrefixes{"search_query: ", "search_document: "}));

  const QList<float> bare = awaitTask(plain.generateEmbedding(text));
  EXPECT_EQ(awaitTask(plain.generateEmbedding(text, EmbeddingRole::query)), bare);
  EXPECT_EQ(awaitTask(plain.generateEmbedding(text, EmbeddingRole::passage)), bare);
  const QList<float> query = awaitTask(nomic.generateEmbedding(text, EmbeddingRole::query));
  const QList<float> passage = awaitTask(nomic.generateEmbedding(text, EmbeddingRole::passage));
  // The prefix is written out by hand for the model that adds none, so equal vectors show that the
  // role put exactly this text in front, once and with its trailing space.
  EXPECT_EQ(query, awaitTask(plain.generateEmbedding("search_query: " + text)));
  EXPECT_EQ(passage, awaitTask(plain.generateEmbedding("search_document: " + text)));
  // Without these two checks, a model whose vectors ignored the prefix would pass the comparisons
  // above.
  EXPECT_NE(query, bare);
  EXPECT_NE(query, passage);

  awaitTask(nomic.dispose());
  EXPECT_EQ(nomic.prefixes(), EmbeddingPrefixes());
  awaitTask(plain.dispose());
}

}  // namespace
