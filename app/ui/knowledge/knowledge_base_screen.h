#pragma once

#include "knowledge/rag_recipe.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace vantrell {

class BusySpinner;
class DocumentDelegate;
class DocumentListModel;
class CollectionChooser;
class ImportQueue;
class ServiceContainer;
class StatePane;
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

  // Asks how a file is to be cleaned and cut; nothing when the user cancels.
  using RecipeAsker = std::function<QCoro::Task<std::optional<RagRecipe>>(QWidget* parent, QString fileName)>;

  explicit KnowledgeBaseScreen(ServiceContainer& services, QWidget* parent = nullptr);
  ~KnowledgeBaseScreen() override;

  // The recipe dialog by default; tests answer directly.
  void setRecipeAsker(RecipeAsker asker);
  // Asked once in a batch of several files, after the first recipe: whether
  // it is to serve the remaining files. A dialog by default.
  using ApplyToAllAsker = std::function<QCoro::Task<bool>(QWidget* parent, int remaining)>;
  void setApplyToAllAsker(ApplyToAllAsker asker);

  // Hands the files to the import queue (what the file dialog and a drop both do).
  void importFiles(const QStringList& paths);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QWidget* buildHeader();
  void refreshCollections();
  void refreshDocuments();
  void refreshImporting();
  // The keyword index's build, while one runs (a file from an earlier version).
  void refreshKeywordIndex();
  void newCollection();
  void deleteCollection();
  void import();
  void refreshProgress();
  QWidget* buildProgress();

  ServiceContainer& m_services;
  std::shared_ptr<ValueNotifier<std::optional<qint64>>> m_selected;
  std::shared_ptr<ValueNotifier<QString>> m_search;
  ImportQueue* m_queue = nullptr;
  // The shelf whose documents the list holds now.
  std::optional<qint64> m_documentsCollection;

  CollectionChooser* m_collections = nullptr;
  QToolButton* m_newCollection = nullptr;
  QToolButton* m_deleteCollection = nullptr;
  QPushButton* m_import = nullptr;
  BusySpinner* m_importSpinner = nullptr;
  QLineEdit* m_searchField = nullptr;
  QWidget* m_progress = nullptr;
  QLabel* m_progressText = nullptr;
  QLabel* m_keywordIndex = nullptr;
  QProgressBar* m_progressBar = nullptr;
  QPushButton* m_cancelImport = nullptr;
  StatePane* m_area = nullptr;
  QWidget* m_notice = nullptr;
  QLabel* m_noticeIcon = nullptr;
  QLabel* m_noticeTitle = nullptr;
  QLabel* m_noticeText = nullptr;
  QLabel* m_documentsError = nullptr;
  QListView* m_documents = nullptr;
  DocumentListModel* m_documentModel = nullptr;
  DocumentDelegate* m_documentDelegate = nullptr;
};

}  // namespace vantrell
