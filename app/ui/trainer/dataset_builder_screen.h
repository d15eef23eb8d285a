#pragma once

#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QListView;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace vantrell {

class CardListModel;
class DatasetBuilderNotifier;
class ServiceContainer;
class CollectionChooser;

// The dataset builder tool: a bookshelf, an instruction (from a template or
// typed), the run with its status, and the pairs it made, exported as JSONL.
class DatasetBuilderScreen : public QWidget {
  Q_OBJECT
 public:
  static inline const QString kStart = QStringLiteral("Start Generation");
  static inline const QString kCancel = QStringLiteral("Cancel");
  static inline const QString kSavedPrefix = QStringLiteral("Gespeichert unter:\n");
  static inline const QString kExportFailedPrefix = QStringLiteral("The dataset could not be saved: ");

  explicit DatasetBuilderScreen(ServiceContainer& services, QWidget* parent = nullptr);

 private:
  void refresh();
  void run();
  void exportPairs();
  void chooseTemplate(int index);

  std::shared_ptr<DatasetBuilderNotifier> m_builder;
  CollectionChooser* m_collections = nullptr;
  QComboBox* m_template = nullptr;
  QPlainTextEdit* m_instruction = nullptr;
  QPushButton* m_run = nullptr;
  QLabel* m_status = nullptr;
  QProgressBar* m_progress = nullptr;
  QLabel* m_count = nullptr;
  QPushButton* m_export = nullptr;
  QListView* m_pairs = nullptr;
  CardListModel* m_pairModel = nullptr;
};

}  // namespace vantrell
