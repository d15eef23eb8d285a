#pragma once

#include "settings_state.h"

#include "core/notifier.h"

#include <memory>

namespace vantrell {

class PreferencesStore;

// Holds the settings record. Each setter publishes a new record at once, then
// writes the value under its key; the write is not waited for. No setter
// clamps its value: the settings screen limits the ranges.
class SettingsNotifier : public StateNotifier<SettingsState> {
 public:
  explicit SettingsNotifier(std::shared_ptr<PreferencesStore> store);

  // The record as stored; a missing or unreadable key gives its default.
  static SettingsState build(const PreferencesStore& store);

  void setModelPath(const QString& path);
  void setEmbeddingModelPath(const QString& path);
  void setEmbedderDimension(qint64 dimension);
  void setPromptFormat(PromptFormat format);
  void setTemperature(double value);
  void setSttLanguage(const QString& locale);
  void setTopK(qint64 value);
  void setTopP(double value);
  // What recorded runs keep: runs per workflow, and megabytes of values in all.
  void setRunRetention(qint64 runsPerWorkflow, qint64 valueMegabytes);
  void setRepeatPenalty(double value);
  void setContextWindow(qint64 tokens);
  void setSearchMode(SearchMode mode);
  // An API key given in clear is encrypted before it is published or
  // stored; one already in the "ENC:" form is kept as it is.
  void setLanguageEngine(EngineChoice choice);
  void setEmbeddingEngine(EngineChoice choice);

 private:
  EngineChoice sealed(EngineChoice choice) const;
  void storeEngine(const QString& prefix, const EngineChoice& choice);

  std::shared_ptr<PreferencesStore> m_store;
};

}  // namespace vantrell
