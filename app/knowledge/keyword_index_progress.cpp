/*
 * Turns the vector store's keyword indexing reports into notifier state and words that state for
 * display.
 */
#include "keyword_index_progress.h"

#include "knowledge_providers.h"
#include "vector_store.h"

namespace vantrell {

void KeywordIndexProgressNotifier::follow(VectorStore& store) {
  connect(&store, &VectorStore::keywordIndexProgressed, this, &KeywordIndexProgressNotifier::report);
}

QString KeywordIndexProgressNotifier::text(const KeywordIndexState& state) {
  // A total of 0, or done equal to total, such as 12 of 12, gives an empty text.
  if (!state.building()) return {};
  return QStringLiteral("Indexing keywords for search: %1 of %2 chunks").arg(state.done).arg(state.total);
}

// Rebuilt when the store's entry changes: it follows the store once open.
const Provider<KeywordIndexProgressNotifier> keywordIndexProgressProvider(
    "keywordIndexProgressProvider", [](Ref& ref) {
      auto notifier = std::make_shared<KeywordIndexProgressNotifier>();
      // Until the store is open the notifier stays at 0 of 0.
      if (auto store = ref.watch(vectorStoreProvider)->valueOrNull()) notifier->follow(*store);
      return notifier;
    });

}  // namespace vantrell
