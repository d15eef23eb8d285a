#pragma once

#include <QString>

#include <memory>

namespace vantrell {

class LocalAIEngine;
class ServiceContainer;

// Where the text-generation engine stands for work that needs it now: the
// loaded engine, or which of the three reasons keeps it away. Callers that
// must not wait (a button press) read this instead of awaiting the load, so
// that "still loading" is said only while a load runs.
struct EngineReadiness {
  enum class Status {
    noModel,  // no model chosen in the settings
    loading,
    failed,
    loaded,
  };

  static inline const QString kNoModelNotice = QStringLiteral("Please select a model in the settings.");
  static inline const QString kFailedPrefix = QStringLiteral("The model could not be loaded: ");

  Status status = Status::loading;
  std::shared_ptr<LocalAIEngine> engine;  // set when loaded
  QString error;                          // the load's error text when failed

  static EngineReadiness noModel() { return {Status::noModel, nullptr, QString()}; }
  static EngineReadiness loading() { return {Status::loading, nullptr, QString()}; }
  static EngineReadiness failed(QString error) { return {Status::failed, nullptr, std::move(error)}; }
  // A loaded engine; null stands for one that is still loading.
  static EngineReadiness loadedOrLoading(std::shared_ptr<LocalAIEngine> engine);

  // From the settings and the engine's entry. Reading the entry starts the
  // load when nothing has asked for it yet.
  static EngineReadiness of(ServiceContainer& services);

  // Why the engine cannot be used now: kNoModelNotice, loadingNotice, or
  // kFailedPrefix and the load's error; empty when it is loaded.
  QString unavailableNotice(const QString& loadingNotice) const;
};

}  // namespace vantrell
