#pragma once

#include "prompt_format.h"
#include "search_mode.h"

#include <QString>

#include <optional>

namespace vantrell {

// Where one kind of model runs: in this process ("This computer") or on an
// OpenAI-compatible inference server. The API key is kept only in its
// encrypted "ENC:" form; the engine decrypts it when it connects.
struct EngineChoice {
  bool useServer = false;
  QString baseUrl;          // e.g. http://gpu-box:8080/v1
  QString sealedApiKey;     // "" = none, else the "ENC:" form
  QString model;            // the server's model name
  qint64 requestTimeoutSeconds = 120;
  qint64 stallTimeoutSeconds = 30;
  qint64 parallelRequests = 4;  // used by the language model only

  friend bool operator==(const EngineChoice&, const EngineChoice&) = default;
};

// The user's model and sampling choices. Immutable: a change makes a new
// record through copyWith.
struct SettingsState {
  QString modelPath;           // "" = none chosen
  QString embeddingModelPath;  // "" = none chosen
  qint64 embedderDimension = 384;
  PromptFormat promptFormat = PromptFormat::chatML;
  double temperature = 0.7;
  QString sttLanguage = QStringLiteral("en_US");
  qint64 topK = 40;
  double topP = 0.9;
  double repeatPenalty = 1.1;
  qint64 contextWindow = 4096;
  SearchMode searchMode = SearchMode::hybrid;
  // Recorded runs: how many each workflow keeps, and the most their stored
  // values may take in all.
  qint64 runsKeptPerWorkflow = 200;
  qint64 runValuesMegabytes = 500;
  EngineChoice languageEngine;
  EngineChoice embeddingEngine;

  // Fields to replace; an absent field keeps the current value.
  struct Patch {
    std::optional<QString> modelPath;
    std::optional<QString> embeddingModelPath;
    std::optional<qint64> embedderDimension;
    std::optional<PromptFormat> promptFormat;
    std::optional<double> temperature;
    std::optional<QString> sttLanguage;
    std::optional<qint64> topK;
    std::optional<double> topP;
    std::optional<double> repeatPenalty;
    std::optional<qint64> contextWindow;
    std::optional<SearchMode> searchMode;
    std::optional<qint64> runsKeptPerWorkflow;
    std::optional<qint64> runValuesMegabytes;
    std::optional<EngineChoice> languageEngine;
    std::optional<EngineChoice> embeddingEngine;
  };

  SettingsState copyWith(const Patch& patch) const;

  // A language model is chosen: a file, or a server.
  bool hasLanguageModel() const { return languageEngine.useServer || !modelPath.isEmpty(); }

  friend bool operator==(const SettingsState&, const SettingsState&) = default;
};

// Preference keys of the settings.
namespace settings_keys {
inline const QString modelPath = QStringLiteral("modelPath");
inline const QString embeddingModelPath = QStringLiteral("embeddingModelPath");
inline const QString embedderDimension = QStringLiteral("embedderDimension");
inline const QString promptFormat = QStringLiteral("promptFormat");
inline const QString temperature = QStringLiteral("temperature");
inline const QString sttLanguage = QStringLiteral("sttLanguage");
inline const QString topK = QStringLiteral("topK");
inline const QString topP = QStringLiteral("topP");
inline const QString repeatPenalty = QStringLiteral("repeatPenalty");
inline const QString contextWindow = QStringLiteral("contextWindow");
inline const QString searchMode = QStringLiteral("searchMode");
inline const QString runsKeptPerWorkflow = QStringLiteral("runsKeptPerWorkflow");
inline const QString runValuesMegabytes = QStringLiteral("runValuesMegabytes");
// The engine choices: these prefixes + "Engine", "ServerUrl", "ServerApiKey",
// "ServerModel", "RequestTimeout", "StallTimeout", "ParallelRequests".
inline const QString languageEnginePrefix = QStringLiteral("llm");
inline const QString embeddingEnginePrefix = QStringLiteral("embed");
}  // namespace settings_keys

}  // namespace vantrell
