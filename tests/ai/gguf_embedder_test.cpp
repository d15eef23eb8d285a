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

// Euclidean length, summed in double so that rounding over 384 floats stays far below the 1e-5
// tolerance of the callers.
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
  // Compared float for float: the first call must leave nothing behind that shifts the second. The
  // other text after it rules out a vector that is the same for every input.
  EXPECT_EQ(awaitTask(embedder.generateEmbedding("The quick brown fox jumps over the lazy dog.")), a);
  EXPECT_NE(awaitTask(embedder.generateEmbedding("Invoices are due at the end of the month.")), a);
  awaitTask(embedder.dispose());
}

TEST(GgufEmbedderTest, TextsLongerThanTheContextAreCutToFitAndEmptyTextsWork) {
  GgufEmbedder embedder;
  awaitTask(embedder.initialize(VANTRELL_TINY_EMBED_PATH));
  // 27 characters times 400 make 10800, nearly four times the 512 tokens that count, so the
  // appended ending lies well beyond the cut.
  const QString longText = QString("lorem ipsum dolor sit amet ").repeated(400);  // ~2000 tokens
  const QList<float> cut = awaitTask(embedder.generateEmbedding(longText));
  EXPECT_NEAR(norm(cut), 1.0, 1e-5);
  // Only the first 512 tokens count: a different tail changes nothing.
  EXPECT_EQ(awaitTask(embedder.generateEmbedding(longText + "completely different ending")), cut);
  // A vector of zeros would have length 0 and fail here.
  EXPECT_NEAR(norm(awaitTask(embedder.generateEmbedding(""))), 1.0, 1e-5);
}

// The embedder must refuse work both before any load and after a failed one, and a failed load
// must not leave it half loaded. Disposing it without a model, even twice, must not throw.
TEST(GgufEmbedderTest, WithoutAModelEmbeddingFailsAndBadFilesFailToLoad) {
  GgufEmbedder embedder;
  try {
    awaitTask(embedder.generateEmbedding("x"));
    FAIL() << "must fail";
  } catch (const AppError& e) {
    EXPECT_EQ(e.text(), "Exception: Embedder nicht initialisiert!");
  }
  EXPECT_THROW(awaitTask(embedder.initialize(test::freshDir() + "/missing.gguf")), std::exception);
  EXPECT_FALSE(embedder.isLoaded());
  EXPECT_THROW(awaitTask(embedder.generateEmbedding("x")), AppError);
  awaitTask(embedder.dispose());
  awaitTask(embedder.dispose());
}

}  // namespace
