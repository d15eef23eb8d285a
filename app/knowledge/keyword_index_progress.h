#pragma once

#include "core/notifier.h"
#include "core/service_container.h"

#include <QString>

namespace vantrell {

class VectorStore;

// The keyword index's build as the knowledge page shows it: how many of the
// chunks that a file from before the index held are indexed so far, while
// the build runs (VectorStore::finishKeywordIndex, started when the store
// opens); nothing once it is done.
struct KeywordIndexState {
  qint64 done = 0;
  qint64 total = 0;

  bool building() const { return total > 0 && done < total; }
  friend bool operator==(const KeywordIndexState&, const KeywordIndexState&) = default;
};

class KeywordIndexProgressNotifier : public StateNotifier<KeywordIndexState> {
 public:
  KeywordIndexProgressNotifier() : StateNotifier<KeywordIndexState>({}) {}

  // Takes the store's reports from now on.
  void follow(VectorStore& store);
  void report(qint64 done, qint64 total) { setState({done, total}); }

  // "Indexing keywords for search: K of N chunks" while building, else empty.
  static QString text(const KeywordIndexState& state);
};

extern const Provider<KeywordIndexProgressNotifier> keywordIndexProgressProvider;

}  // namespace vantrell
