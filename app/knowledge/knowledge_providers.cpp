#include "knowledge_providers.h"

#include "knowledge_controller.h"
#include "rag_retriever.h"
#include "vector_store.h"

#include "core/app_error.h"
#include "core/detach.h"

#include <qcoro/qcorosignal.h>

namespace vantrell {
namespace {

QCoro::Task<std::shared_ptr<VectorStore>> openStore() {
  auto store = std::make_shared<VectorStore>(VectorStore::defaultPath());
  co_await store->open();
  // A file from before the keyword index gets it in the background: the
  // store answers meanwhile, its keyword searches covering what is indexed.
  detach(store->finishKeywordIndex(), store.get());
  co_return store;
}

}  // namespace

const AsyncProvider<VectorStore> vectorStoreProvider = makeAsyncProvider<VectorStore>(
    "vectorStoreProvider", [](Ref&) { return openStore(); }, [](VectorStore& store) { store.shutdown(); });

const Provider<ValueNotifier<std::optional<qint64>>> selectedCollectionIdProvider(
    "selectedCollectionIdProvider", [](Ref&) { return std::make_shared<ValueNotifier<std::optional<qint64>>>(); });

const Provider<ValueNotifier<QString>> documentSearchQueryProvider(
    "documentSearchQueryProvider", [](Ref&) { return std::make_shared<ValueNotifier<QString>>(); });

const Provider<ImportingNotifier> isImportingProvider("isImportingProvider",
                                                      [](Ref&) { return std::make_shared<ImportingNotifier>(); });

const Provider<ValueNotifier<std::optional<qint64>>> activeChatCollectionProvider(
    "activeChatCollectionProvider", [](Ref&) { return std::make_shared<ValueNotifier<std::optional<qint64>>>(); });

// The lists watch the store's entry, so they start over once it has opened
// (before that, their first run waits for it and reports its failure). The
// store writes a document with all its chunks at once, so its lists refresh
// without a pause between fetches.
const Provider<LiveList<KnowledgeCollection>> collectionsStreamProvider(
    "collectionsStreamProvider", [](Ref& ref) {
      auto entry = ref.watch(vectorStoreProvider);
      return std::make_shared<LiveList<KnowledgeCollection>>(
          entry->valueOrNull().get(), VectorStore::Collections, 0, [entry]() -> QCoro::Task<QList<KnowledgeCollection>> {
            auto opening = entry->future();
            auto store = co_await std::move(opening);
            auto reading = store->visibleCollections();
            co_return co_await std::move(reading);
          });
    });

const Provider<LiveList<KnowledgeDocument>> collectionDocumentsProvider(
    "collectionDocumentsProvider", [](Ref& ref) {
      auto entry = ref.watch(vectorStoreProvider);
      const std::optional<qint64> selected = ref.watch(selectedCollectionIdProvider)->state();
      // Chunk counts show on every row, so chunk writes refresh the list too.
      return std::make_shared<LiveList<KnowledgeDocument>>(
          entry->valueOrNull().get(), VectorStore::Documents | VectorStore::Chunks, 0,
          [entry, selected]() -> QCoro::Task<QList<KnowledgeDocument>> {
            if (!selected) co_return QList<KnowledgeDocument>();
            auto opening = entry->future();
            auto store = co_await std::move(opening);
            auto reading = store->documentsOfCollection(*selected);
            co_return co_await std::move(reading);
          });
    });

// Narrowed in memory from the shelf's rows: a keystroke in the search field
// then costs no read of the store, which for a large shelf took longer than
// the refresh the typing allows.
const Provider<LiveList<KnowledgeDocument>> documentsStreamProvider(
    "documentsStreamProvider", [](Ref& ref) {
      auto collection = ref.watch(collectionDocumentsProvider);
      const QString search = ref.watch(documentSearchQueryProvider)->state();
      return std::make_shared<LiveList<KnowledgeDocument>>(
          static_cast<VectorStore*>(nullptr), 0, 0, [collection, search]() -> QCoro::Task<QList<KnowledgeDocument>> {
            // Still loading: this list is built again when the shelf's rows
            // arrive; until then it waits for them too.
            if (collection->state().isLoading()) {
              auto arriving = qCoro(collection.get(), &NotifierBase::changed);
              co_await std::move(arriving);
            }
            if (collection->state().hasError()) throw AppError(collection->state().error());
            co_return filterDocumentsByName(collection->rows(), search);
          });
    });

const Provider<KnowledgeController> knowledgeControllerProvider(
    "knowledgeControllerProvider", [](Ref& ref) { return std::make_shared<KnowledgeController>(ref.container()); });

const Provider<RagRetriever> ragRetrieverProvider(
    "ragRetrieverProvider", [](Ref& ref) { return std::make_shared<RagRetriever>(ref.container()); });

}  // namespace vantrell
