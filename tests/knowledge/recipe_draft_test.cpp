// The recipe dialog's rules without its widgets: slider positions to values,
// and the recipe that "Process & Import" builds.

#include "knowledge/recipe_draft.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vantrell;

namespace {

// These tests drive a draft as the dialog would: move a slider or set a field, then call build()
// and compare the recipe. Positions are evenly spaced steps over a range, and their exact values
// are fractions that are cut to whole numbers only when the recipe is built. Each case starts from
// a new draft, so what it leaves alone must come out with its initial value.
TEST(RecipeDraftTest, SliderPositionsGiveTheirValuesAndTheRecipeCutsThem) {
  struct Case {
    const SteppedRange* range;
    int position;
    double value;
    int shown;
  };
  // Eight steps from 64 to 350 are 35.75 each: position 1 is 64 + 35.75 = 99.75, which the recipe
  // holds as 99, not 100.
  const SteppedRange& size = RecipeDraft::kChunkSizeRange;
  const SteppedRange& overlap = RecipeDraft::kOverlapRange;
  const std::vector<Case> cases = {
      {&size, 0, 64, 64},        {&size, 1, 99.75, 99},     {&size, 2, 135.5, 135}, {&size, 3, 171.25, 171},
      {&size, 4, 207, 207},      {&size, 5, 242.75, 242},   {&size, 6, 278.5, 278}, {&size, 7, 314.25, 314},
      {&size, 8, 350, 350},      {&overlap, 0, 0, 0},       {&overlap, 1, 100.0 / 3, 33},
      {&overlap, 2, 200.0 / 3, 66}, {&overlap, 3, 100, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.range == &size ? "size " : "overlap ") << c.position);
    EXPECT_DOUBLE_EQ(c.range->valueAt(c.position), c.value);
    RecipeDraft draft;
    if (c.range == &size)
      draft.moveChunkSizeTo(c.position);
    else
      draft.moveOverlapTo(c.position);
    const RagRecipe recipe = draft.build();
    EXPECT_EQ(c.range == &size ? recipe.maxChunkSize : recipe.overlap, c.shown);
    // The way back starts from the uncut value and must land on the same position.
    EXPECT_EQ(c.range->nearestPosition(c.value), c.position);
  }
  EXPECT_EQ(size.lastPosition(), 8);
  EXPECT_EQ(overlap.lastPosition(), 3);
  // The initial values are no positions; the handles sit nearest to them.
  EXPECT_EQ(size.nearestPosition(250), 5);
  // 32 lies 0.96 steps of 33.33 along, so it rounds to 1; likewise 250 is 5.2 steps above 64 and
  // gives 5.
  EXPECT_EQ(overlap.nearestPosition(32), 1);
}

TEST(RecipeDraftTest, TheRecipeTakesWhatWasChosen) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*edit)(RecipeDraft&);
    RagRecipe expected;
  };
  // Each \\n is a backslash and an n, not a line break: the pattern has to reach the recipe as
  // typed.
  const QString initialSeparator = "\\nDiagnose:\\n";
  const std::vector<Case> cases = {
      {"untouched", [](RecipeDraft&) {},
       {"Custom Strategy", ChunkingStrategy::fixedSize, 250, 32, {}, true, false, false}},
      {"structured keeps the typed pattern, backslashes and all, and the sizes",
       [](RecipeDraft& d) {
         d.strategy = ChunkingStrategy::regexHierarchical;
         d.moveChunkSizeTo(1);
       },
       {"Custom Strategy", ChunkingStrategy::regexHierarchical, 99, 32, {initialSeparator}, true, false, false}},
      {"an emptied separator field is one empty pattern",
       [](RecipeDraft& d) {
         d.strategy = ChunkingStrategy::regexHierarchical;
         d.separator.clear();
       },
       {"Custom Strategy", ChunkingStrategy::regexHierarchical, 250, 32, {QString()}, true, false, false}},
      {"the separator is not taken for fixed size; switches and an overlap above the size are",
       [](RecipeDraft& d) {
         d.separator = "^## ";
         d.moveChunkSizeTo(0);
         // Gives an overlap of 100 against a size of 64; build() passes both on without limiting
         // one by the other.
         d.moveOverlapTo(3);
         d.removeEmptyLines = false;
         d.normalizeWhitespace = true;
         d.toLowerCase = true;
       },
       {"Custom Strategy", ChunkingStrategy::fixedSize, 64, 100, {}, false, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecipeDraft draft;
    c.edit(draft);
    // Comparing the JSON covers every field that toJson() writes at once; a recipe field left out
    // of it would go unchecked here.
    EXPECT_EQ(draft.build().toJson(), c.expected.toJson());
  }
}

}  // namespace
