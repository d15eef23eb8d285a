#pragma once

#include "importing_notifier.h"
#include "knowledge_collection.h"
#include "knowledge_document.h"

#include "core/live_list.h"
#include "core/value_notifier.h"

#include "core/service_container.h"

#include <QString>

#include <optional>

namespace vantrell {

class VectorStore;
class KnowledgeController;
class RagRetriever;

// The open knowledge base in the documents directory. Opened once on first
// read; its release (and the orderly exit) closes it.
extern const AsyncProvider<VectorStore> vectorStoreProvider;

// State holders, empty at every start:
// the bookshelf shown on the knowledge-base screen;
extern const Provider<ValueNotifier<std::optional<qint64>>> selectedCollectionIdProvider;
// the filter on document names there;
extern const Provider<ValueNotifier<QString>> documentSearchQueryProvider;
// whether any import is running;
extern const Provider<ImportingNotifier> isImportingProvider;
// the bookshelf used as chat context.
extern const Provider<ValueNotifier<std::optional<qint64>>> activeChatCollectionProvider;

// Live lists: the visible bookshelves in id order; the selected bookshelf's
// documents, newest import first (one empty list while none is selected),
// rebuilt when the selection changes; and those of them matching the search
// text, rebuilt when either changes.
extern const Provider<LiveList<KnowledgeCollection>> collectionsStreamProvider;
extern const Provider<LiveList<KnowledgeDocument>> collectionDocumentsProvider;
extern const Provider<LiveList<KnowledgeDocument>> documentsStreamProvider;

extern const Provider<KnowledgeController> knowledgeControllerProvider;
extern const Provider<RagRetriever> ragRetrieverProvider;

}  // namespace vantrell
