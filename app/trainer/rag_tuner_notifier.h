#pragma once

#include "rag_tuner_state.h"

#include "core/notifier.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace vantrell {

class ServiceContainer;

// Shows which stored chunks a query would bring into a prompt, without the
// language model: the nearest hits over all bookshelves, kept when they
// belong to the chosen one.
class RagTunerNotifier : public StateNotifier<RagTunerState> {
  Q_OBJECT
 public:
  explicit RagTunerNotifier(ServiceContainer& container);

  // A blank query does nothing. Failures end in errorMessage.
  QCoro::Task<void> performSearch(QString query, qint64 collectionId);
  void updateTopK(int n);

  // The tuner's size estimate of a text in tokens.
  static int estimateTokens(const QString& text);

 private:
  QCoro::Task<QList<RagSearchResult>> search(QString query, qint64 collectionId, int topK);

  ServiceContainer& m_container;
  // Each search's answer is published only if no later search started.
  quint64 m_generation = 0;
};

}  // namespace vantrell
