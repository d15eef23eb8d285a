#pragma once

#include "ai/server_health_notifier.h"

#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QToolButton;

namespace vantrell {

class SettingsNotifier;

// Where one kind of model runs: "This computer" or "Inference server", the
// server's URL, API key, model (an editable list of what the server offers),
// timeouts and, for the language model, the parallel requests; and the line
// saying which engine serves and whether the server answers. The API key
// field never shows a stored key: it only takes a new one.
class EngineChoicePanel : public QWidget {
  Q_OBJECT
 public:
  using Kind = ServerHealthNotifier::Kind;

  static inline const QString kThisComputer = QStringLiteral("This computer");
  static inline const QString kInferenceServer = QStringLiteral("Inference server");

  // Object names start with `prefix` ("settingsLlm", "settingsEmbed").
  EngineChoicePanel(Kind kind, const QString& prefix, std::shared_ptr<SettingsNotifier> settings,
                    std::shared_ptr<ServerHealthNotifier> health, QWidget* parent = nullptr);

 private:
  QWidget* row(const QString& label, QWidget* control, QWidget* trailing = nullptr);
  QSpinBox* numberBox(const QString& name, const QString& accessibleName, int maximum, const QString& suffix);
  EngineChoice current() const;
  void write(EngineChoice choice);
  void refresh();

  Kind m_kind;
  std::shared_ptr<SettingsNotifier> m_settings;
  std::shared_ptr<ServerHealthNotifier> m_health;
  QComboBox* m_engine;
  QWidget* m_server;
  QLineEdit* m_url;
  QLineEdit* m_apiKey;
  QComboBox* m_model;
  QToolButton* m_refreshModels;
  QSpinBox* m_requestTimeout;
  QSpinBox* m_stallTimeout;
  QSpinBox* m_parallel = nullptr;
  QLabel* m_state;
};

}  // namespace vantrell
