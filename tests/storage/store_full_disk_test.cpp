// Both SQLite stores on a really full disk (a tmpfs filled to the last byte):
// a write that finds no room says so in plain words, whether SQLite calls it
// "database or disk is full" (the database or its journal could not grow) or
// only "disk I/O error" (a store opened anew could not make its
// shared-memory file), and the store works again once there is room.

#include "storage_test_support.h"

#include "knowledge/vector_store.h"

#include "await_task.h"
#include "full_disk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace vantrell;
using namespace vantrell::test;

namespace {

const QString kNoSpace = QStringLiteral("No space left on device");
// More than a store's journal holds already, so that the write needs room.
const QString kLarge = QString(300 * 1024, QLatin1Char('x'));

QList<float> unitVector(int dimension) {
  QList<float> v(dimension);
  for (int i = 0; i < dimension; ++i) v[i] = float(std::cos(i));
  double sum = 0;
  for (float x : v) sum += double(x) * x;
  for (float& x : v) x = float(x / std::sqrt(sum));
  return v;
}

// One of the stores: made on the disk, written to, closed.
struct Store {
  const char* name;
  // Opens the store in `dir` and writes a little (there is room still).
  std::function<void(const QString& dir)> open;
  // A write of `text`; its failure's shown text, or "" when it succeeded.
  std::function<QString(const QString& text)> write;
  // Closes its connection; the next operation opens it again.
  std::function<void()> close;
  // Ends the store object.
  std::function<void()> end;
};

TEST(StoreFullDiskTest, AWriteThatFindsNoRoomSaysSo) {
  std::shared_ptr<AppDatabase> relational;
  std::shared_ptr<VectorStore> knowledge;
  qint64 collection = 0;
  const std::vector<Store> stores = {
      {"relational store",
       [&](const QString& dir) {
         relational = std::make_shared<AppDatabase>(dir + QStringLiteral("/vantrell_studio.sqlite"));
         awaitTask(relational->saveWorkflow({QStringLiteral("w0"), QStringLiteral("first"), QStringLiteral("{}"), false,
                                             QDateTime::currentDateTime()}));
       },
       [&](const QString& text) {
         return failureOf(relational->saveWorkflow(
             {QStringLiteral("w1"), QStringLiteral("second"), text, false, QDateTime::currentDateTime()}));
       },
       [&] { awaitTask(relational->close()); },
       [&] { relational.reset(); }},
      {"knowledge store",
       [&](const QString& dir) {
         knowledge = std::make_shared<VectorStore>(dir + QStringLiteral("/vantrell_knowledge_base"));
         collection =
             awaitTask(knowledge->putCollection({0, QStringLiteral("Manuals"), QString(), QStringLiteral("#BB86FC")}));
       },
       [&](const QString& text) {
         KnowledgeDocument document;
         document.fileName = QStringLiteral("manual.txt");
         document.importDate = QDateTime::currentDateTime();
         document.collectionId = collection;
         const DocumentChunk chunk{0, text, unitVector(VectorStore::kDefaultDimension), 0, std::nullopt};
         return failureOf(knowledge->putDocument(document, {chunk}));
       },
       [&] { awaitTask(knowledge->close()); },
       [&] { knowledge.reset(); }},
  };
  for (const Store& store : stores) {
    for (const bool reopened : {false, true}) {
      SCOPED_TRACE(std::string(store.name) + (reopened ? ", opened on the full disk" : ", open when it filled"));
      FullDisk disk(4 << 20);
      if (!disk.mounted()) GTEST_SKIP() << disk.refusal().toStdString();
      store.open(disk.folder(QStringLiteral("Documents")));
      if (reopened) store.close();
      ASSERT_TRUE(disk.fill());

      const QString failure = store.write(kLarge);
      EXPECT_TRUE(failure.startsWith(kNoSpace)) << "reported: \"" << failure.toStdString() << '"';

      // The next write, with room again, goes through.
      ASSERT_TRUE(disk.empty());
      EXPECT_EQ(store.write(kLarge), QString());
      store.end();
    }
  }
}

}  // namespace
