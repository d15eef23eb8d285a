// The access points of the knowledge base: the store entry, the state
// holders and the live lists of bookshelves and documents.

#include "knowledge_test_support.h"
#include "test_env.h"
#include "wait_until.h"

#include "knowledge/knowledge_controller.h"
#include "knowledge/knowledge_providers.h"
#include "knowledge/vector_store.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

using namespace vantrell;
using test::awaitTask;

namespace {

// Runs the knowledge base's providers against a real store on disk and checks what their live
// lists and state holders show after each change. A test changes data through the controller or
// directly through the store, then reads the matching list provider until the rows have caught up.
// The container, new for each test, holds the state these reads share: the open store, the
// selected bookshelf, the search text and the chat's bookshelf. The store's folder is removed
// before a test first reads a provider, so no test sees another's rows.
class KnowledgeListsTest : public ::testing::Test {
 protected:
  void SetUp() override { QDir(VectorStore::defaultPath()).removeRecursively(); }

  std::shared_ptr<VectorStore> store() { return awaitTask(container.read(vectorStoreProvider)->future()); }

  // Runs the event loop until the list read now satisfies `ok` (live lists
  // are rebuilt on changes, so each look reads the entry afresh).
  template <typename Row>
  QList<Row> settle(const Provider<LiveList<Row>>& provider, std::function<bool(const QList<Row>&)> ok) {
    // Declared outside the lambda so that the entry from the last look is still at hand for the
    // error text and the returned rows.
    std::shared_ptr<LiveList<Row>> list;
    const bool settled = test::waitUntil([&] {
      list = container.read(provider);
      return list->state().hasValue() && ok(list->rows());
    });
    // Not fatal: the test goes on with whatever rows there are, so the comparison that follows
    // also shows how they differ.
    if (!settled) ADD_FAILURE() << "list did not settle; error: " << list->state().error().toStdString();
    return list->rows();
  }

  static QStringList names(const QList<KnowledgeCollection>& rows) {
    QStringList out;
    for (const auto& r : rows) out << r.name;
    return out;
  }
  static QStringList names(const QList<KnowledgeDocument>& rows) {
    QStringList out;
    for (const auto& r : rows) out << r.fileName;
    return out;
  }

  // The id stays unset; msecs sets the import date, which decides the place in the newest-first
  // list.
  KnowledgeDocument doc(const QString& name, qint64 collection, qint64 msecs) {
    KnowledgeDocument d;
    d.fileName = name;
    d.importDate = QDateTime::fromMSecsSinceEpoch(msecs);
    d.collectionId = collection;
    return d;
  }

  ServiceContainer container;
};

TEST_F(KnowledgeListsTest, CollectionsAreListedInIdOrderWithoutSessionCollectionsAndFollowChanges) {
  auto controller = container.read(knowledgeControllerProvider);
  // The row type is spelled out because it cannot be deduced from a lambda. A condition that is
  // always true waits only for the first value.
  EXPECT_TRUE(settle<KnowledgeCollection>(collectionsStreamProvider, [](auto&) { return true; }).isEmpty());
  awaitTask(controller->createCollection("Zeta"));
  awaitTask(controller->createCollection("__session_mine"));  // made by the user, still hidden
  const qint64 session = awaitTask(controller->getOrCreateSessionCollection("42"));
  // Asking again for the same session gives the same id, not a second collection.
  EXPECT_EQ(awaitTask(controller->getOrCreateSessionCollection("42")), session);
  awaitTask(controller->createCollection("Alpha"));
  // Four collections exist by now and two are hidden. Zeta before Alpha tells id order from
  // alphabetical order.
  EXPECT_EQ(names(settle<KnowledgeCollection>(collectionsStreamProvider, [](auto& r) { return r.size() == 2; })),
            (QStringList{"Zeta", "Alpha"}));

  const auto hidden = awaitTask(store()->getCollection(session));
  EXPECT_EQ(hidden->name, "__session_42__");
  EXPECT_EQ(hidden->description, "Temporary context for chat session 42");
  EXPECT_EQ(hidden->colorHex, "#6200EE");
  EXPECT_EQ(awaitTask(store()->findCollectionByName("Zeta"))->colorHex, "#BB86FC");
}

TEST_F(KnowledgeListsTest, DocumentsFollowSelectionAndSearchNewestFirstAndEmptyWhenTheCollectionGoes) {
  auto controller = container.read(knowledgeControllerProvider);
  const qint64 collection = awaitTask(controller->createCollection("S"));
  const qint64 other = awaitTask(controller->createCollection("T"));
  // Stored without chunks, so no embedding model is needed.
  awaitTask(store()->putDocument(doc("annual_report.txt", collection, 1000), {}));
  awaitTask(store()->putDocument(doc("Minutes.md", collection, 3000), {}));
  awaitTask(store()->putDocument(doc("elsewhere.txt", other, 2000), {}));

  // With no bookshelf selected the list is empty, although three documents are stored.
  EXPECT_TRUE(settle<KnowledgeDocument>(documentsStreamProvider, [](auto&) { return true; }).isEmpty());
  container.read(selectedCollectionIdProvider)->set(collection);
  EXPECT_EQ(names(settle<KnowledgeDocument>(documentsStreamProvider, [](auto& r) { return r.size() == 2; })),
            (QStringList{"Minutes.md", "annual_report.txt"}));

  container.read(documentSearchQueryProvider)->set("REPORT");
  // The search ignores case: REPORT finds annual_report.txt and drops Minutes.md.
  EXPECT_EQ(names(settle<KnowledgeDocument>(documentsStreamProvider, [](auto& r) { return r.size() == 1; })),
            QStringList{"annual_report.txt"});

  // A new document shows up without anyone asking.
  awaitTask(store()->putDocument(doc("report2.txt", collection, 4000), {}));
  EXPECT_EQ(names(settle<KnowledgeDocument>(documentsStreamProvider, [](auto& r) { return r.size() == 2; })),
            (QStringList{"report2.txt", "annual_report.txt"}));

  container.read(activeChatCollectionProvider)->set(collection);
  awaitTask(controller->deleteCollection(collection));
  EXPECT_FALSE(container.read(selectedCollectionIdProvider)->state().has_value());
  EXPECT_EQ(container.read(activeChatCollectionProvider)->state(), collection);  // the chat keeps its choice
  EXPECT_TRUE(settle<KnowledgeDocument>(documentsStreamProvider, [](auto& r) { return r.isEmpty(); }).isEmpty());
  // An empty list could come from the cleared selection alone, so the store itself is asked
  // whether the documents are gone.
  EXPECT_TRUE(awaitTask(store()->documentsOfCollection(collection)).isEmpty());

  awaitTask(controller->clearDatabase());
  // Unlike deleting one bookshelf, clearing everything also resets the chat's choice.
  EXPECT_FALSE(container.read(activeChatCollectionProvider)->state().has_value());
  EXPECT_TRUE(awaitTask(store()->allCollections()).isEmpty());
  EXPECT_TRUE(awaitTask(store()->documentsOfCollection(other)).isEmpty());
}

TEST_F(KnowledgeListsTest, TheStoreIsOpenedOnceAndClosedByItsRelease) {
  auto first = store();
  EXPECT_EQ(store(), first);
  EXPECT_EQ(first->directory(), QDir(test::isolatedRoot()).filePath("home/Documents/vantrell_knowledge_base"));
  // The test's own pointer keeps the store object alive past this call, so it can still be asked
  // about its state.
  container.dispose();
  EXPECT_TRUE(first->isShutDown());
  EXPECT_TRUE(QFile::exists(first->directory() + "/chunks.hnsw"));
}

TEST(ImportingNotifierTest, StaysTrueUntilTheLastOverlappingImportEnds) {
  ImportingNotifier importing;
  importing.begin();
  importing.begin();
  importing.end();
  EXPECT_TRUE(importing.state());
  importing.end();
  EXPECT_FALSE(importing.state());
  importing.end();  // an extra end does not go below zero
  // Had the count dropped to -1, this begin would only bring it back to 0 and the state would stay
  // false.
  importing.begin();
  EXPECT_TRUE(importing.state());
}

}  // namespace
