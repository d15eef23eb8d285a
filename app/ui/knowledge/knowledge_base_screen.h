#pragma once

#include "knowledge/rag_recipe.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace vantrell {

class BusySpinner;
class DocumentDelegate;
class DocumentListModel;
class ServiceContainer;
template <typename T>
class ValueNotifier;

// The "Knowledge Base" page: bookshelves, the selected one's documents with
// a name search, and imports through the recipe dialog. Every change goes
// to the knowledge controller; the lists are the live queries.
class KnowledgeBaseScreen : public QWidget {
  Q_OBJECT
 public:
  static inline const QString kImport = QStringLiteral("Import Document");
  static inline const QString kProcessing = QStringLiteral("Processing...");
  static inline const QString kImportFailedPrefix = QStringLiteral("The import failed: ");
  static inline const QString kFileFilter = QStringLiteral("Documents (*.txt *.md *.csv *.pdf)");

  // Asks how a file is to be cleaned and cut; nothing when the user cancels.
  using RecipeAsker = std::function<QCoro::Task<std::optional<RagRecipe>>(QWidget* parent, QString fileName)>;

  explicit KnowledgeBaseScreen(ServiceContainer& services, QWidget* parent = nullptr);
  ~KnowledgeBaseScreen() override;

  // The recipe dialog by default; tests answer directly.
  void setRecipeAsker(RecipeAsker asker) { m_askRecipe = std::move(asker); }

  // The import's target: the selected shelf, else the first listed one.
  static std::optional<qint64> importTarget(std::optional<qint64> selected, const QList<qint64>& listed);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildHeader();
  void refreshShelves();
  void refreshDocuments();
  void refreshImporting();
  void newShelf();
  void deleteShelf();
  void import();

  ServiceContainer& m_services;
  std::shared_ptr<ValueNotifier<std::optional<qint64>>> m_selected;
  std::shared_ptr<ValueNotifier<QString>> m_search;
  RecipeAsker m_askRecipe;
  QList<qint64> m_shelfIds;
  bool m_shelvesLoaded = false;

  QStackedWidget* m_selector = nullptr;
  QComboBox* m_shelves = nullptr;
  QLabel* m_createHint = nullptr;
  QLabel* m_dbError = nullptr;
  QWidget* m_shelvesLoading = nullptr;
  QToolButton* m_newShelf = nullptr;
  QToolButton* m_deleteShelf = nullptr;
  QPushButton* m_import = nullptr;
  BusySpinner* m_importSpinner = nullptr;
  QLineEdit* m_searchField = nullptr;
  QStackedWidget* m_area = nullptr;
  QWidget* m_notice = nullptr;
  QLabel* m_noticeIcon = nullptr;
  QLabel* m_noticeTitle = nullptr;
  QLabel* m_noticeText = nullptr;
  QWidget* m_documentsLoading = nullptr;
  QLabel* m_documentsError = nullptr;
  QListView* m_documents = nullptr;
  DocumentListModel* m_documentModel = nullptr;
  DocumentDelegate* m_documentDelegate = nullptr;
};

}  // namespace vantrell
