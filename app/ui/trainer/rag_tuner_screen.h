#pragma once

#include "trainer/rag_tuner_state.h"

#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QListView;
class QSlider;
class QToolButton;

namespace vantrell {

class CardListModel;
class RagTunerNotifier;
class ServiceContainer;
class CollectionChooser;
class StatePane;

// The retrieval tuner: a bookshelf, how many chunks, a test query, and the
// chunks the vector search finds with their distance and size.
class RagTunerScreen : public QWidget {
  Q_OBJECT
 public:
  static inline const QString kEmptyText = QStringLiteral("Perform a search to see vector matches.");
  static inline const QString kHint = QStringLiteral("Enter test search term...");

  explicit RagTunerScreen(ServiceContainer& services, QWidget* parent = nullptr);

  // "Distanz: 0.123" and its colour: green below 0.5, orange otherwise
  // (not a number included).
  static QString distanceText(double distance);
  static QColor distanceColor(double distance);
  // How the search found the hit: "Found by both: meaning #1, keywords #3",
  // "Found by keywords: keywords #2", "Found by meaning: meaning #4".
  static QString foundByText(const RagSearchResult& r);
  // "Overall Context: ~<sum> Tokens"
  static QString overallText(const QList<RagSearchResult>& results);

 private:
  QWidget* buildConfiguration();
  QWidget* buildResults();
  void refresh();
  void search(bool fromEnter);

  std::shared_ptr<RagTunerNotifier> m_tuner;
  CollectionChooser* m_collections = nullptr;
  QSlider* m_topK = nullptr;
  QLabel* m_topKValue = nullptr;
  QLineEdit* m_query = nullptr;
  QToolButton* m_searchButton = nullptr;
  QLabel* m_overall = nullptr;
  StatePane* m_stack = nullptr;
  QLabel* m_error = nullptr;
  QListView* m_results = nullptr;
  CardListModel* m_resultModel = nullptr;
};

}  // namespace vantrell
