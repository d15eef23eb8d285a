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

// Every kind of white space a document may hold, ASCII or not.
struct Space {
  const char* what;
  QString text;
};
const std::vector<Space> kSpaces = {
    {"space", " "},
    {"tab", "\t"},
    {"line feed", "\n"},
    {"no-break space U+00A0", QString(QChar(0x00A0))},
    {"next line U+0085", QString(QChar(0x0085))},
    {"en quad U+2000", QString(QChar(0x2000))},
    {"thin space U+2009", QString(QChar(0x2009))},
    {"hair space U+200A", QString(QChar(0x200A))},
    {"line separator U+2028", QString(QChar(0x2028))},
    {"paragraph separator U+2029", QString(QChar(0x2029))},
    {"ideographic space U+3000", QString(QChar(0x3000))},
    {"a mixed run", QString(QChar(0x3000)) + " " + QChar(0x00A0) + "\t"},
};

// n distinct words of 9 letters each ("wörd00001" ...), so that a word cut in
// two shows as a piece not in the list.
QStringList nineLetterWords(int n) {
  QStringList out;
  for (int i = 0; i < n; ++i) out << QStringLiteral("wörd%1").arg(i, 5, 10, QLatin1Char('0'));
  return out;
}

// The words of the pieces, split at any white space.
QStringList wordsOf(const QStringList& pieces) {
  QStringList out;
  for (const QString& p : pieces) {
    QString word;
    for (QChar c : p) {
      if (c.isSpace()) {
        if (!word.isEmpty()) out << word;
        word.clear();
      } else {
        word += c;
      }
    }
    if (!word.isEmpty()) out << word;
  }
  return out;
}

TEST(TextChunkerTest, WordsEndAtEveryKindOfWhiteSpaceUnderBothStrategies) {
  const QStringList words = nineLetterWords(300);  // ~3000 characters, so the cap cuts
  for (const Space& sp : kSpaces) {
    SCOPED_TRACE(sp.what);
    const QString text = words.join(sp.text);

    // Fixed size: whole words, joined by single spaces, 4 to a chunk.
    const QStringList fixed = tc::fixedSize(text, 4, 0);
    ASSERT_EQ(fixed.size(), 75);
    EXPECT_EQ(fixed.first(), words.mid(0, 4).join(' '));
    EXPECT_EQ(fixed.last(), words.mid(296, 4).join(' '));
    // A leading and a trailing run still count as empty words.
    EXPECT_EQ(tc::fixedSize(sp.text + "a" + sp.text + "b" + sp.text, 10, 0), QStringList{" a b "});

    // The cap measures and cuts at the same white space: every piece fits,
    // no word is split, none is lost.
    for (const QStringList& source : {QStringList{text}, fixed}) {
      const QStringList capped = tc::capLength(source);
      for (const QString& piece : capped) {
        EXPECT_LE(piece.size(), tc::kMaxChunkChars);
        EXPECT_EQ(piece, piece.trimmed());
      }
      EXPECT_EQ(wordsOf(capped), words);
    }

    // Structured: the parts between the separators, trimmed of that white
    // space, then capped without splitting a word.
    RagRecipe recipe;
    recipe.strategy = ChunkingStrategy::regexHierarchical;
    recipe.separators = {"^=== .* ===$"};
    const QString structured = sp.text + words.mid(0, 200).join(sp.text) + sp.text + "\n=== Part two ===\n" +
                               sp.text + words.mid(200).join(sp.text) + sp.text;
    const QStringList parts = tc::chunk(structured, recipe);
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0], words.mid(0, 200).join(sp.text));
    EXPECT_EQ(parts[1], words.mid(200).join(sp.text));
    const QStringList capped = tc::capLength(parts);
    EXPECT_GT(capped.size(), 2);
    for (const QString& piece : capped) EXPECT_LE(piece.size(), tc::kMaxChunkChars);
    EXPECT_EQ(wordsOf(capped), words);
    // A part of ten letters padded with that white space is still too short.
    EXPECT_TRUE(tc::regexHierarchical(sp.text + "tenletters" + sp.text + "\n=== x ===\n", recipe.separators).isEmpty());
  }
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
