// Cleaning, the two chunking strategies with their fallbacks, and the
// 1200-character cap.

#include "knowledge/text_chunker.h"

#include <gtest/gtest.h>

using namespace vantrell;
namespace tc = vantrell::text_chunker;

namespace {

QString words(int from, int count) {
  QStringList w;
  for (int i = from; i < from + count; ++i) w << QStringLiteral("w%1").arg(i);
  return w.join(' ');
}

TEST(TextChunkerTest, FixedSizeCutsWordsWithOverlap) {
  struct Case {
    const char* what;
    QString text;
    int size, overlap;
    QStringList expected;
  };
  const std::vector<Case> cases = {
      {"exactly one chunk's words repeat the overlap once more", words(0, 40), 40, 32,
       {words(0, 40), words(8, 32)}},
      {"plain cut with overlap", words(0, 10), 4, 1, {words(0, 4), words(3, 4), words(6, 4), words(9, 1)}},
      {"no overlap", words(0, 5), 2, 0, {words(0, 2), words(2, 2), words(4, 1)}},
      {"negative overlap keeps nothing", words(0, 4), 2, -3, {words(0, 2), words(2, 2)}},
      {"overlap at the size is taken as size - 1", words(0, 4), 2, 2, {words(0, 2), words(1, 2), words(2, 2), words(3, 1)}},
      {"overlap above the size ends too", words(0, 3), 2, 100, {words(0, 2), words(1, 2), words(2, 1)}},
      {"leading and trailing white space count as empty words", " a b ", 10, 0, {" a b "}},
      {"runs of white space are one cut", "a \n\t b", 10, 0, {"a b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tc::fixedSize(c.text, c.size, c.overlap), c.expected);
  }
}

TEST(TextChunkerTest, RegexCutsAtSeparatorsAndFallsBack) {
  const QString record = "Intro to the record\nDiagnose:\nFirst finding is long\nDIAGNOSE:\nshort\nDiagnose:\n"
                         "Third finding, also long enough";
  struct Case {
    const char* what;
    QString text;
    QStringList separators;
    QStringList expected;
  };
  const std::vector<Case> cases = {
      {"parts between headings, ignoring case; 10 characters or fewer dropped", record, {"\\nDiagnose:\\n"},
       {"Intro to the record", "First finding is long", "Third finding, also long enough"}},
      {"several separators, anchors at line ends", "Alpha section text\n## B\nBeta section text\n---\nGamma section text",
       {"^## .*$", "^---$"}, {"Alpha section text", "Beta section text", "Gamma section text"}},
      {"an empty separator cuts every character, all dropped", "Some ordinary text here", {""}, {}},
      {"an invalid pattern splits at line feeds and keeps everything", "a\n\nlong line here", {"([unclosed"},
       {"a", "", "long line here"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tc::regexHierarchical(c.text, c.separators), c.expected);
  }
  // With no separators the regex strategy cuts by words.
  RagRecipe recipe;
  recipe.strategy = ChunkingStrategy::regexHierarchical;
  recipe.maxChunkSize = 2;
  recipe.overlap = 0;
  EXPECT_EQ(tc::chunk("a b c", recipe), (QStringList{"a b", "c"}));
}

TEST(TextChunkerTest, CleaningStepsApplyInOrderOnlyWhenAsked) {
  RagRecipe r;
  r.normalizeWhitespace = r.removeEmptyLines = r.toLowerCase = false;
  const QString text = "Hello \t  World\n\n  \nNext Line";
  EXPECT_EQ(tc::clean(text, r), text);
  r.normalizeWhitespace = true;
  EXPECT_EQ(tc::clean(text, r), "Hello World\n\n \nNext Line");
  r.removeEmptyLines = true;
  EXPECT_EQ(tc::clean(text, r), "Hello World\nNext Line");
  r.toLowerCase = true;
  EXPECT_EQ(tc::clean(text, r), "hello world\nnext line");
  // Lower case reaches the chunks under both strategies.
  r.strategy = ChunkingStrategy::regexHierarchical;
  r.separators = {"\\n"};
  EXPECT_EQ(tc::chunk(tc::clean("FIRST PART IS LONG\nSECOND PART IS LONG", r), r),
            (QStringList{"first part is long", "second part is long"}));
}

TEST(TextChunkerTest, LongChunksAreCutAtWhiteSpaceOrAt1200) {
  const QList<int> noSpace = [] {
    QList<int> sizes;
    for (const QString& c : tc::capLength({QString(2500, 'x')})) sizes << int(c.size());
    return sizes;
  }();
  EXPECT_EQ(noSpace, (QList<int>{1200, 1200, 100}));

  // Cut at the last space at or before 1200; the pieces are trimmed.
  const QString a(1000, 'a'), b(500, 'b');
  EXPECT_EQ(tc::capLength({"  " + a + " " + b + "  "}), (QStringList{a, b}));
  const QString exact(1200, 'c');
  EXPECT_EQ(tc::capLength({exact + " d"}), (QStringList{exact, "d"}));
  EXPECT_EQ(tc::capLength({"  ", " short "}), QStringList{"short"});
}

TEST(RagRecipeTest, MapFormHasItsKeysInOrder) {
  RagRecipe r = RagRecipe::chatAttachment();
  EXPECT_EQ(r.toJson(),
            R"({"name":"Custom Strategy","strategy":0,"maxChunkSize":1000,"overlap":100,"separators":[],)"
            R"("removeEmptyLines":true,"normalizeWhitespace":true,"toLowerCase":false})");
  EXPECT_EQ(RagRecipe::importNode().maxChunkSize, 512);
  EXPECT_EQ(chunkingStrategyLabel(ChunkingStrategy::regexHierarchical), "Structured / Regex");
}

}  // namespace
