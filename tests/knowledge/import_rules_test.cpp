// Which files the import takes, the words for those it leaves out, and the
// bookshelf a choice lands on.

#include "test_env.h"

#include "knowledge/import_queue.h"
#include "knowledge/collection_pick.h"
#include "knowledge/text_extraction.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace vantrell;

namespace {

// Checks the import's rules by direct calls, without a running queue or a store. A table covers
// where a choice of bookshelf lands, and sample paths cover which files are taken and the exact
// words for a refusal.
TEST(CollectionPickTest, ThePickedCollectionWhileListedElseTheFirst) {
  const struct {
    std::optional<qint64> picked;
    QList<qint64> listed;
    std::optional<qint64> lands;
  } cases[] = {
      {std::nullopt, {4, 7}, 4},
      {7, {4, 7}, 7},
      {9, {4, 7}, 4},  // a selection that is gone
      {std::nullopt, {}, std::nullopt},
      {4, {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pickedElseFirst(c.picked, c.listed), c.lands);
}

TEST(ImportRulesTest, OnlyTheReadKindsAreImportableAndTheOthersAreNamed) {
  // None of these files is created, so the ending alone decides, in either letter case.
  for (const char* path : {"a.txt", "b.MD", "c.csv", "/x/y.pdf"}) EXPECT_TRUE(isImportableFile(path)) << path;
  // Only the last ending counts: a.txt.bak is a bak file.
  for (const char* path : {"a.png", "noext", "a.txt.bak"}) EXPECT_FALSE(isImportableFile(path)) << path;
  EXPECT_EQ(importFileFilter(), QStringLiteral("Documents (*.txt *.md *.csv *.pdf)"));

  EXPECT_EQ(ImportQueue::whyNotImportable(QStringLiteral("/x/picture.png")),
            QStringLiteral("picture.png cannot be imported: only txt, md, csv and pdf files can."));
  // An empty answer means there is nothing against the file.
  EXPECT_EQ(ImportQueue::whyNotImportable(QStringLiteral("/x/notes.txt")), QString());
  // Named like a text file, so the ending alone would let it pass; being a folder must still win.
  const QString folder = test::freshDir() + QStringLiteral("/a folder.txt");
  ASSERT_TRUE(QDir().mkpath(folder));
  EXPECT_EQ(ImportQueue::whyNotImportable(folder), QStringLiteral("a folder.txt is a folder; drop the files in it instead."));
}

}  // namespace
