#pragma once

#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QToolButton;
class QVBoxLayout;

namespace vantrell {

class ModelFilesNotifier;
class ServiceContainer;
class SettingsNotifier;
struct ModelFileLine;

// The "System Settings" page: the chosen model files with whether they load,
// the prompt template, the context window, the sampling sliders, the vector
// dimension, the dictation language and how much of the recorded runs is
// kept. Every control shows the current
// settings record and writes through its setter at once; the model files go
// through ModelFilesNotifier, which checks them first.
class SettingsScreen : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsScreen(ServiceContainer& container, QWidget* parent = nullptr);
  ~SettingsScreen() override;

  // The question asked before the embedding model changes to another model.
  static inline const QString kWipeTitle = QStringLiteral("Warning: Database wipe!");
  static inline const QString kWipeText = QStringLiteral(
      "If you change the embedding model, all vectors in your knowledge base will become incompatible.\n\n"
      "Your vector database needs to be cleared. Do you really want to continue?");
  // Under the template drop-down when the model's own template is chosen and
  // the model has none.
  // Under the template drop-down, which is off, when a server generates.
  static inline const QString kServerTemplateNote = QStringLiteral("The server applies the model's template.");
  static inline const QString kNoOwnTemplateNote =
      QStringLiteral("⚠️ This model has no chat template of its own: prompts are written in CHATML.");
  // Its safer answer, the default: keep everything and embed it again.
  static inline const QString kKeepText = QStringLiteral("Keep documents and re-embed");
  static inline const QString kKeepNote = QStringLiteral(
      "Or keep your bookshelves and documents: their stored texts are embedded again with the new model. "
      "Until that has finished, the knowledge base keeps working with the current model.");

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* buildCard();
  QWidget* row(const QString& label, QWidget* control, QWidget* trailing = nullptr);
  QWidget* pathControl(const QString& name, QLabel*& file, QLabel*& status);
  QSlider* slider(const QString& name, int maximum, int minimum = 0);
  QComboBox* dropDown(const QString& name, const QString& accessibleName);
  QSpinBox* amount(const QString& name, const QString& accessibleName, int maximum);

  QWidget* buildReembedPanel(QWidget* parent);
  void refresh();
  void refreshReembed();
  void showStatus(QLabel* file, QLabel* status, const QString& path, const QString& missingText,
                  const ModelFileLine& line);
  void pickLanguageModel();
  void changeEmbeddingModel();

  ServiceContainer& m_services;
  std::shared_ptr<SettingsNotifier> m_settings;
  std::shared_ptr<ModelFilesNotifier> m_files;

  QLabel* m_modelFile;
  QLabel* m_modelStatus;
  QToolButton* m_pickModel;
  QComboBox* m_promptFormat;
  QLabel* m_promptFormatNote;
  QLabel* m_serverTemplateNote = nullptr;
  QComboBox* m_contextWindow;
  QSlider* m_temperature;
  QLabel* m_temperatureValue;
  QSlider* m_repeatPenalty;
  QLabel* m_repeatPenaltyValue;
  QSlider* m_topK;
  QLabel* m_topKValue;
  QSlider* m_topP;
  QLabel* m_topPValue;
  QLabel* m_embedderFile;
  QLabel* m_embedderStatus;
  QToolButton* m_pickEmbedder;
  // Re-embedding the knowledge base with a newly picked model: its progress
  // and Cancel while it runs, how it ended afterwards.
  QWidget* m_reembed = nullptr;
  QLabel* m_reembedText = nullptr;
  QProgressBar* m_reembedBar = nullptr;
  QPushButton* m_reembedCancel = nullptr;
  QComboBox* m_dimension;
  QComboBox* m_searchMode;
  // Shown when the loaded embedding model's vector length is not the one
  // the setting names: the knowledge base follows the model.
  QLabel* m_dimensionWarning = nullptr;
  QComboBox* m_language;
  QSpinBox* m_runsKept;
  QSpinBox* m_runValuesMb;
  bool m_picking = false;
};

}  // namespace vantrell
