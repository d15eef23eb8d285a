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
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace vantrell {

class BusySpinner;
class DocumentDelegate;
class DocumentListModel;
class ImportJob;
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
  static inline const QString kCancelledNotice = QStringLiteral("Import cancelled.");
  static inline const QString kNoShelfNotice = QStringLiteral("Create a bookshelf first, then drop the files again.");

  // Whether a file's name is one the import reads (txt, md, csv, pdf).
  static bool isImportable(const QString& path);
  // Why a path given to the import is left out ("" when it is not).
  static QString whyNotImportable(const QString& path);

  // Asks how a file is to be cleaned and cut; nothing when the user cancels.
  using RecipeAsker = std::function<QCoro::Task<std::optional<RagRecipe>>(QWidget* parent, QString fileName)>;

  explicit KnowledgeBaseScreen(ServiceContainer& services, QWidget* parent = nullptr);
  ~KnowledgeBaseScreen() override;

  // The recipe dialog by default; tests answer directly.
  void setRecipeAsker(RecipeAsker asker) { m_askRecipe = std::move(asker); }
  // Asked once in a batch of several files, after the first recipe: whether
  // it is to serve the remaining files. A dialog by default.
  using ApplyToAllAsker = std::function<QCoro::Task<bool>(QWidget* parent, int remaining)>;
  void setApplyToAllAsker(ApplyToAllAsker asker) { m_askApplyToAll = std::move(asker); }

  // Imports the files one after the other into the import target, each
  // through the recipe step (what the file dialog and a drop both do).
  void importFiles(const QStringList& paths);

  // The import's target: the selected shelf, else the first listed one.
  static std::optional<qint64> importTarget(std::optional<qint64> selected, const QList<qint64>& listed);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QWidget* buildHeader();
  void refreshShelves();
  void refreshDocuments();
  void refreshImporting();
  // The keyword index's build, while one runs (a file from an earlier version).
  void refreshKeywordIndex();
  void newShelf();
  void deleteShelf();
  void import();
  void refreshProgress();
  QCoro::Task<void> runQueue(qint64 target);
  QWidget* buildProgress();

  ServiceContainer& m_services;
  std::shared_ptr<ValueNotifier<std::optional<qint64>>> m_selected;
  std::shared_ptr<ValueNotifier<QString>> m_search;
  RecipeAsker m_askRecipe;
  ApplyToAllAsker m_askApplyToAll;
  QStringList m_queue;
  bool m_queueRunning = false;
  std::shared_ptr<ImportJob> m_job;
  QList<qint64> m_shelfIds;
  // The shelf whose documents the list holds now.
  std::optional<qint64> m_documentsShelf;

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
  QWidget* m_progress = nullptr;
  QLabel* m_progressText = nullptr;
  QLabel* m_keywordIndex = nullptr;
  QProgressBar* m_progressBar = nullptr;
  QPushButton* m_cancelImport = nullptr;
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
