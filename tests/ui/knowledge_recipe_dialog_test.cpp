// The recipe dialog as the user meets it: its texts and controls, the sliders'
// shown values, the strategy swapping sliders for the separator field, the
// recipe it hands back or not, Tab through every control, and its picture.

#include "screen_rig.h"
#include "test_env.h"
#include "wait_until.h"

#include "ui/common/toggle_switch.h"
#include "ui/knowledge/recipe_builder_dialog.h"
#include "ui/theme/theme.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace vantrell {
namespace {

// A missing name is recorded as a non-fatal failure that prints the name, and the null still comes
// back. Callers that use the result at once, as text() does, therefore depend on the name being
// there.
template <typename T>
T* find(QWidget& dialog, const char* name) {
  T* w = dialog.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(w, nullptr) << name;
  return w;
}

QString text(QWidget& dialog, const char* name) { return find<QLabel>(dialog, name)->text(); }

class RecipeDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { test::prepareScreens(test::ScreenLook::fonts); }
};

// One dialog is followed from its first state to the built recipe, so the steps build on each
// other: the slider values set before the strategy changes are looked for again in the recipe at
// the end.
TEST_F(RecipeDialogTest, ShowsTheRecipeStateAndBuildsTheChosenRecipe) {
  RecipeBuilderDialog dialog("lab-report.pdf");
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, test::kHangGuardMs));
  EXPECT_EQ(dialog.width(), 600);
  EXPECT_EQ(text(dialog, "recipeTitle"), "Configure Ingestion Recipe");
  EXPECT_EQ(text(dialog, "recipeFileName"), "File: lab-report.pdf");

  auto* strategy = find<QComboBox>(dialog, "recipeStrategy");
  ASSERT_EQ(strategy->count(), 2);
  EXPECT_EQ(strategy->itemText(0), "Fixed Size (Token/Words)");
  EXPECT_EQ(strategy->itemText(1), "Structured / Regex");
  EXPECT_EQ(strategy->currentIndex(), 0);
  EXPECT_TRUE(find<ToggleSwitch>(dialog, "recipeRemoveEmptyLines")->isChecked());
  EXPECT_FALSE(find<ToggleSwitch>(dialog, "recipeNormalizeWhitespace")->isChecked());
  EXPECT_FALSE(find<ToggleSwitch>(dialog, "recipeToLowerCase")->isChecked());

  // The initial values are shown until a slider moves; then the position's value, cut.
  auto* size = find<QSlider>(dialog, "recipeChunkSize");
  auto* overlap = find<QSlider>(dialog, "recipeOverlap");
  EXPECT_TRUE(size->isVisible());
  EXPECT_EQ(text(dialog, "recipeChunkSizeValue"), "250");
  EXPECT_EQ(text(dialog, "recipeOverlapValue"), "32");
  EXPECT_EQ(size->maximum(), 8);
  EXPECT_EQ(overlap->maximum(), 3);
  ASSERT_TRUE(dialog.grab().save(VANTRELL_SCREENSHOT_DIR "/kb-recipe.png"));

  size->setFocus();
  // Home brings the slider to its minimum wherever it stood, so the Right that follows lands on a
  // known position. The shown value leaves the initial 250 and becomes 99.
  QTest::keyClick(size, Qt::Key_Home);
  QTest::keyClick(size, Qt::Key_Right);
  EXPECT_EQ(text(dialog, "recipeChunkSizeValue"), "99");
  // 3 is the maximum checked above, and the label shows 100 for it. The 99 and this 100 are the
  // two numbers expected in the recipe.
  overlap->setValue(3);
  EXPECT_EQ(text(dialog, "recipeOverlapValue"), "100");
  QTest::mouseClick(find<ToggleSwitch>(dialog, "recipeToLowerCase"), Qt::LeftButton);

  // Structured: the separator field instead of the sliders, holding backslash-n, not line feeds.
  strategy->setCurrentIndex(1);
  auto* separator = find<QLineEdit>(dialog, "recipeSeparator");
  EXPECT_FALSE(size->isVisible());
  EXPECT_TRUE(separator->isVisible());
  EXPECT_EQ(separator->text(), "\\nDiagnose:\\n");
  EXPECT_EQ(separator->placeholderText(), "e.g. \\n\\n oder \\nDiagnose:\\n");
  ASSERT_TRUE(dialog.grab().save(VANTRELL_SCREENSHOT_DIR "/kb-recipe-structured.png"));

  auto* import = find<QPushButton>(dialog, "recipeImport");
  EXPECT_EQ(import->text(), "Process && Import");  // shown as "Process & Import", no shortcut letter
  EXPECT_EQ(import->accessibleName(), "Process & Import");
  EXPECT_EQ(find<QPushButton>(dialog, "recipeCancel")->text(), "Cancel");
  RagRecipe built;
  // Connected before the click, because nothing is waited for afterwards: the signal has to come
  // while the click is being handled.
  QObject::connect(&dialog, &RecipeBuilderDialog::recipeBuilt, [&](const RagRecipe& r) { built = r; });
  QTest::mouseClick(find<QPushButton>(dialog, "recipeImport"), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  ASSERT_TRUE(dialog.recipe().has_value());
  // The sliders are hidden by now, yet their 99 and 100 still go into the recipe beside the
  // separator. Two of the three flags are on: the one that started on and the one clicked above.
  const RagRecipe expected{"Custom Strategy", ChunkingStrategy::regexHierarchical, 99, 100, {"\\nDiagnose:\\n"},
                           true, false, true};
  // The comparison goes through toJson(), so it covers the fields that toJson() writes. The getter
  // and the signal must give the same recipe.
  EXPECT_EQ(dialog.recipe()->toJson(), expected.toJson());
  EXPECT_EQ(built.toJson(), expected.toJson());
}

TEST_F(RecipeDialogTest, CancelLeavesNoRecipe) {
  RecipeBuilderDialog dialog("notes.txt");
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, test::kHangGuardMs));
  QTest::mouseClick(find<QPushButton>(dialog, "recipeCancel"), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_FALSE(dialog.recipe().has_value());
}

TEST_F(RecipeDialogTest, TabReachesEveryControlAndEachHasAName) {
  for (int strategy : {0, 1}) {
    SCOPED_TRACE(strategy);
    RecipeBuilderDialog dialog("notes.txt");
    // Tab skips hidden widgets, so the strategy decides which controls can be reached: the two
    // sliders for 0, the separator field for 1.
    dialog.findChild<QComboBox*>("recipeStrategy")->setCurrentIndex(strategy);
    dialog.show();
    // QApplication::focusWidget() is null while no window of the application is active, so the
    // dialog has to be active before the loop reads it.
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, test::kHangGuardMs));
    QStringList expected = {"recipeStrategy", "recipeRemoveEmptyLines", "recipeNormalizeWhitespace",
                            "recipeToLowerCase", "recipeCancel", "recipeImport"};
    expected += strategy == 0 ? QStringList{"recipeChunkSize", "recipeOverlap"} : QStringList{"recipeSeparator"};
    QSet<QString> reached;
    // Eight named controls are expected for strategy 0 and seven for strategy 1. Twenty Tabs go
    // past the end of the chain and round again, so it does not matter which control has the focus
    // first.
    for (int i = 0; i < 20; ++i) {
      QWidget* focused = QApplication::focusWidget();
      ASSERT_NE(focused, nullptr);
      // A set takes repeated visits and leaves the order open. A further Tab stop that is not in
      // the expected list is allowed, but it needs an accessible name too.
      reached.insert(focused->objectName());
      EXPECT_FALSE(focused->accessibleName().isEmpty()) << focused->objectName().toStdString();
      QTest::keyClick(focused, Qt::Key_Tab);
    }
    for (const QString& name : expected) EXPECT_TRUE(reached.contains(name)) << name.toStdString();
  }
}

}  // namespace
}  // namespace vantrell
