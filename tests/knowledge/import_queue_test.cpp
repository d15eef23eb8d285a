// The knowledge page's import queue without the page: real files imported
// with the tiny embedder into a real store, the recipe step answered by the
// test, and what the user is told.

#include "knowledge_test_support.h"
#include "test_env.h"
#include "wait_until.h"

#include "core/value_notifier.h"
#include "knowledge/import_queue.h"
#include "knowledge/knowledge_controller.h"
#include "knowledge/knowledge_providers.h"
#include "knowledge/vector_store.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace vantrell;
using test::awaitTask;

namespace {

// Runs the import queue against a fresh knowledge base, with two coroutines standing in for the
// user's answers. A test creates bookshelves, waits until the live list shows them, adds files,
// waits for the queue to go idle and then compares what the store holds with what was asked and
// told. The answers come from members the test may set at any time before the question, and the
// signal handlers collect notices and progress lines. Bookshelves must be in the live list before
// files are added, because the queue picks its target from there.
class ImportQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::useFreshKnowledgeBase(container, VANTRELL_TINY_EMBED_PATH);
    controller = container.read(knowledgeControllerProvider);
    queue = std::make_unique<ImportQueue>(
        container,
        [this](QString fileName) -> QCoro::Task<std::optional<RagRecipe>> {
          // Noted before the skip is decided, so a skipped file still counts as asked for.
          askedFor.append(fileName);
          if (skipped.contains(fileName)) co_return std::nullopt;
          co_return recipe;
        },
        [this](int remaining) -> QCoro::Task<bool> {
          // The count leaves out the file whose recipe was just given: 2 when the first of three
          // files is answered.
          askedForAll.append(remaining);
          co_return useForAll;
        });
    QObject::connect(queue.get(), &ImportQueue::notice, [this](const ImportQueue::Notice& n) { notices.append(n); });
    QObject::connect(queue.get(), &NotifierBase::changed, [this] {
      // The signal can come while no import has a job, and then there is no progress to read.
      if (queue->job()) progressLines.append(queue->progressText());
    });
  }

  std::shared_ptr<VectorStore> store() { return awaitTask(container.read(vectorStoreProvider)->future()); }
  bool importing() { return container.read(isImportingProvider)->state(); }
  // The queue takes the bookshelves as the live list has them.
  void waitForCollections(int count) {
    ASSERT_TRUE(test::waitUntil([&] {
      auto list = container.read(collectionsStreamProvider);
      // The value check keeps a list that has not loaded yet from passing as an empty one when the
      // count is 0.
      return list->state().hasValue() && list->rows().size() == count;
    }));
  }
  qint64 collection(const QString& name) { return awaitTask(controller->createCollection(name)); }
  void select(std::optional<qint64> id) { container.read(selectedCollectionIdProvider)->set(id); }
  QString file(const QString& name, const QString& text) {
    const QString path = dir + QLatin1Char('/') + name;
    test::writeFile(path, text.toUtf8());
    return path;
  }
  QStringList stored(qint64 collection) {
    QStringList names;
    for (const KnowledgeDocument& d : awaitTask(store()->documentsOfCollection(collection))) names.append(d.fileName);
    // Sorted, so that expectations do not depend on the order the store returns.
    names.sort();
    return names;
  }
  void waitUntilIdle() {
    // Both are needed: the queue knows about files still to come, the provider about an import
    // still under way.
    ASSERT_TRUE(test::waitUntil([&] { return !queue->isRunning() && !importing(); }));
  }

  ServiceContainer container;
  std::shared_ptr<KnowledgeController> controller;
  // Declared after the container and the controller, so it is destroyed before them.
  std::unique_ptr<ImportQueue> queue;
  QString dir = test::freshDir();
  RagRecipe recipe{QStringLiteral("Custom Strategy")};
  QStringList skipped;
  bool useForAll = true;
  QStringList askedFor;
  QList<int> askedForAll;
  QList<ImportQueue::Notice> notices;
  QStringList progressLines;
};

TEST_F(ImportQueueTest, FilesGoOneAfterTheOtherIntoTheSelectedCollectionAndOneRecipeCanServeThemAll) {
  const qint64 first = collection(QStringLiteral("First"));
  const qint64 manuals = collection(QStringLiteral("Manuals"));
  waitForCollections(2);
  select(manuals);
  queue->add({file(QStringLiteral("a.txt"), QStringLiteral("alpha text here")),
              file(QStringLiteral("b.md"), QStringLiteral("beta text here")),
              file(QStringLiteral("picture.png"), QStringLiteral("not a document")),
              file(QStringLiteral("c.csv"), QStringLiteral("name,age\nx,1"))});
  // Checked without waiting: a refused file is reported before add returns, while the other three
  // go on.
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(notices[0], (ImportQueue::Notice{
                            QStringLiteral("picture.png cannot be imported: only txt, md, csv and pdf files can."),
                            true, 6000}));
  waitUntilIdle();
  EXPECT_EQ(stored(manuals), (QStringList{"a.txt", "b.md", "c.csv"}));
  EXPECT_TRUE(stored(first).isEmpty());
  EXPECT_EQ(askedFor, QStringList{"a.txt"}) << "one recipe for all";
  // Asked once, after a.txt, with b.md and c.csv left; the yes spares both their own question.
  EXPECT_EQ(askedForAll, QList<int>{2});
  EXPECT_TRUE(std::any_of(progressLines.begin(), progressLines.end(),
                          [](const QString& line) { return line.endsWith(QStringLiteral("  (2 more waiting)")); }))
      << progressLines.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(queue->job(), nullptr);

  // A folder among the paths is named and left out; without "for all" each
  // file is asked for.
  askedFor.clear();
  askedForAll.clear();
  notices.clear();
  useForAll = false;
  const QString folder = dir + QStringLiteral("/scans");
  // The folder has to exist on disk to be recognised as one.
  ASSERT_TRUE(QDir().mkpath(folder));
  queue->add({file(QStringLiteral("dropped.txt"), QStringLiteral("dropped text")), folder,
              file(QStringLiteral("second.md"), QStringLiteral("second text"))});
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(notices[0].text, QStringLiteral("scans is a folder; drop the files in it instead."));
  waitUntilIdle();
  // The three files of the first round plus dropped.txt and second.md.
  EXPECT_EQ(stored(manuals).size(), 5);
  EXPECT_EQ(askedFor, (QStringList{"dropped.txt", "second.md"}));
  // Asked after dropped.txt with one file left; after second.md nothing remains to ask about.
  EXPECT_EQ(askedForAll, QList<int>{1});
}

TEST_F(ImportQueueTest, WithoutCollectionsNothingIsQueuedAndWithoutASelectionTheFirstCollectionTakesTheFiles) {
  waitForCollections(0);
  queue->add({file(QStringLiteral("a.txt"), QStringLiteral("alpha"))});
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(notices[0], (ImportQueue::Notice{ImportQueue::kNoCollectionNotice, true, 4000}));
  EXPECT_EQ(queue->waiting(), 0);
  EXPECT_FALSE(queue->isRunning());
  EXPECT_TRUE(askedFor.isEmpty());

  const qint64 first = collection(QStringLiteral("First"));
  const qint64 second = collection(QStringLiteral("Second"));
  waitForCollections(2);
  // Matches neither of the two new ids, so the first listed bookshelf is used.
  select(999);  // a selection whose shelf is gone
  queue->add({file(QStringLiteral("notes.txt"), QStringLiteral("Pumps need valves."))});
  waitUntilIdle();
  // Only notes.txt: the a.txt added while there was no bookshelf was dropped, not held back for
  // later.
  EXPECT_EQ(stored(first), QStringList{"notes.txt"});
  EXPECT_TRUE(stored(second).isEmpty());
}

TEST_F(ImportQueueTest, ASkippedFileLeavesTheOthersAndAFailedOneSaysWhy) {
  const qint64 manuals = collection(QStringLiteral("Manuals"));
  waitForCollections(1);
  skipped = {QStringLiteral("a.txt")};
  useForAll = false;
  // Three outcomes in one run: a.txt is skipped at the recipe step, empty.txt gets a recipe but
  // has no text to import, and b.txt goes through.
  queue->add({file(QStringLiteral("a.txt"), QStringLiteral("alpha")), file(QStringLiteral("empty.txt"), QString()),
              file(QStringLiteral("b.txt"), QStringLiteral("beta"))});
  waitUntilIdle();
  EXPECT_EQ(askedFor, (QStringList{"a.txt", "empty.txt", "b.txt"}));
  // The skip of a.txt raises no such question, or a 2 would stand first; the 1 is b.txt, left
  // after empty.txt.
  EXPECT_EQ(askedForAll, QList<int>{1});  // asked after the first recipe given
  EXPECT_EQ(stored(manuals), QStringList{"b.txt"});
  // The single notice belongs to the failure; a skip is the user's own choice and is not reported.
  ASSERT_EQ(notices.size(), 1);
  EXPECT_TRUE(notices[0].error);
  EXPECT_EQ(notices[0].durationMs, 6000);
  EXPECT_TRUE(notices[0].text.startsWith(ImportQueue::kImportFailedPrefix + QStringLiteral("empty.txt: ")))
      << notices[0].text.toStdString();
}

class ImportQueueCancelTest : public ImportQueueTest {
 protected:
  // Text long enough that it is still embedding when the test looks.
  QString bigFile() {
    // The words add up to 25,890 characters, which the tests below cut into small chunks without
    // overlap.
    QString big;
    for (int i = 0; i < 3000; ++i) big += QStringLiteral("word%1 ").arg(i);
    return file(QStringLiteral("big.txt"), big);
  }
  bool embedding() {
    // Polled while the queue may have no job yet, hence the check before the state is read.
    return queue && queue->job() && queue->job()->state().phase == ImportProgress::Phase::embedding;
  }
};

TEST_F(ImportQueueCancelTest, ACancelEmptiesTheQueueAndStoresNothing) {
  const qint64 manuals = collection(QStringLiteral("Manuals"));
  waitForCollections(1);
  recipe.maxChunkSize = 64;
  recipe.overlap = 0;
  queue->add({bigFile(), file(QStringLiteral("small.txt"), QStringLiteral("small"))});
  // From here the recipe step of big.txt is over and small.txt is still waiting, so the cancel
  // meets both a running import and a queued file.
  ASSERT_TRUE(test::waitUntil([&] { return embedding(); }));
  EXPECT_EQ(queue->waiting(), 1);
  queue->cancel();
  // The waiting files go at once, but the running import needs time to stop, so the store is read
  // only after the idle wait.
  EXPECT_EQ(queue->waiting(), 0);
  waitUntilIdle();
  EXPECT_EQ(notices, QList<ImportQueue::Notice>{{ImportQueue::kCancelledNotice}});
  // small.txt was dropped before its recipe was asked for.
  EXPECT_EQ(askedFor, QStringList{"big.txt"});
  EXPECT_TRUE(stored(manuals).isEmpty());
}

TEST_F(ImportQueueCancelTest, AQueueThatGoesAwayCallsTheImportUnderWayOff) {
  const qint64 manuals = collection(QStringLiteral("Manuals"));
  waitForCollections(1);
  recipe.maxChunkSize = 64;
  recipe.overlap = 0;
  queue->add({bigFile()});
  ASSERT_TRUE(test::waitUntil([&] { return embedding(); }));
  queue.reset();
  // waitUntilIdle would dereference the queue that is gone, so only the container's flag can tell
  // that the import ended.
  ASSERT_TRUE(test::waitUntil([&] { return !importing(); }));
  EXPECT_TRUE(notices.isEmpty());
  EXPECT_TRUE(stored(manuals).isEmpty());
}

}  // namespace
