#pragma once

#include "ai/engine_readiness.h"
#include "storage/run_records.h"
#include "workflow/graph/workflow_graph.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vantrell {

class AppDatabase;
class FileDialogs;
class LocalAIEngine;
class LogService;
class ServiceContainer;
class WorkflowNotifier;

// The workflow header's commands that are not pictures: save, export, import,
// reload and the run by hand. The screen shows the notice text a command
// gives back (an empty text means no notice); export and import ask for their
// file through the window's file dialogs, or take a chosen path. Failures that the header shows no notice for
// (a failed save, export or reload) end the command with their error.
class WorkflowCommands {
 public:
  static inline const QString kSavedNotice = QStringLiteral("Successfully saved Workflow to Database!");
  static inline const QString kExportedNotice = QStringLiteral("Workflow erfolgreich exportiert!");
  static inline const QString kImportedNotice = QStringLiteral("Workflow importiert!");
  static inline const QString kImportFailedNotice = QStringLiteral("Fehler beim Import: Ungültiges Format");
  static inline const QString kReloadedNotice = QStringLiteral("Workflow zurückgesetzt");
  static inline const QString kEngineNotReadyNotice =
      QStringLiteral("KI-Modell lädt noch... Bitte einen Moment warten.");
  static inline const QString kImportedNameSuffix = QStringLiteral(" (Imported)");
  static inline const QString kSampleFileTitle = QStringLiteral("Run with a sample file");

  // services: handed to each run's engine (the nodes read other subsystems
  // through it); may be null where no node needs them.
  WorkflowCommands(std::shared_ptr<WorkflowNotifier> editor, std::shared_ptr<AppDatabase> store,
                   std::shared_ptr<LogService> log, ServiceContainer* services);
  // The window's editor, store and run log.
  static WorkflowCommands fromContainer(ServiceContainer& services);

  // Writes the workflow in the editor as one whole row. Does nothing without
  // a loaded workflow. Does not re-arm triggers.
  QCoro::Task<QString> save();

  // The export file's suggested name: spaces become "_", then ".json".
  static QString suggestedFileName(const WorkflowGraph& graph);
  // The export file's content: the graph's JSON form indented by two spaces.
  static QString exportText(const WorkflowGraph& graph);
  // Writes the export file, replacing it whole. Without a loaded workflow or
  // with an empty path (the dialog was cancelled) nothing happens.
  QCoro::Task<QString> exportToFile(QString path);
  // Asks where to export (the suggested name in the documents folder), then
  // exports there; cancelling the dialog does nothing.
  QCoro::Task<QString> exportWithDialog(std::shared_ptr<FileDialogs> dialogs);

  // A new inactive workflow from an export file's text: new id, the old name's
  // text form + " (Imported)"; stored, then shown. Any failure gives the
  // failure notice and leaves editor and store as they were.
  QCoro::Task<QString> importFromText(QString text);
  // Reads the file as UTF-8 text and imports it; an empty path does nothing.
  QCoro::Task<QString> importFromFile(QString path);
  // Asks for a JSON file, then imports it; cancelling the dialog does nothing.
  QCoro::Task<QString> importWithDialog(std::shared_ptr<FileDialogs> dialogs);
  // Import opens what it imports, so it needs no loaded workflow (a first
  // start can begin from a file), only a store that has answered: the list
  // of stored workflows is there (not loading, not failed).
  static bool canImport(bool storedListReadable) { return storedListReadable; }

  // Drops unsaved edits for the stored version; the notice comes also when
  // nothing was reloaded.
  QCoro::Task<QString> reload();

  // Runs the graph in the editor once and completes when the run has ended.
  // engine: where the text-generation engine stands now (the screen passes
  // EngineReadiness::of(services)); unless it is loaded the run is refused
  // with a notice that says why: kEngineNotReadyNotice only while a load
  // runs. The shared_ptr forms take a loaded engine, or null for one still
  // loading.
  // The highlights are cleared first in either case. Node progress reaches
  // the editor's highlights, every log line the run log.
  // triggerPayload: what the triggers pass in, as an armed trigger's event
  // would; none runs every trigger with its configured values.
  QCoro::Task<QString> runNow(EngineReadiness engine,
                              std::optional<QHash<QString, QString>> triggerPayload = std::nullopt);
  QCoro::Task<QString> runNow(std::shared_ptr<LocalAIEngine> aiEngine,
                              std::optional<QHash<QString, QString>> triggerPayload = std::nullopt);
  // The run button: a workflow whose trigger passes a file on runs with a
  // sample file the user chooses (WorkflowState::runNeedsSampleFile), as if
  // the trigger had seen it; a cancelled dialog runs nothing. Any other
  // workflow, and a press while the model is not loaded, is runNow.
  QCoro::Task<QString> runNowAskingForSample(EngineReadiness engine, std::shared_ptr<FileDialogs> dialogs);
  QCoro::Task<QString> runNowAskingForSample(std::shared_ptr<LocalAIEngine> aiEngine,
                                             std::shared_ptr<FileDialogs> dialogs);

  // "Run again with this input": the workflow as it is in the editor now, run
  // with the recorded run's trigger input as that trigger would pass it; the
  // run log's first line says it is a replay, and the new record names the
  // run it repeats. Refused with a notice naming the recorded trigger node
  // when the workflow no longer has it, and for a run of another workflow.
  QCoro::Task<QString> runAgain(EngineReadiness engine, RecordedRun run);

 private:
  // runNow's work; `record` gives the trigger and replay fields of the
  // record, `firstLine` (if any) is logged before the run's own lines.
  QCoro::Task<QString> runEditorGraph(EngineReadiness readiness, std::optional<QHash<QString, QString>> triggerPayload,
                                      QString triggerNodeId, QString replayOf, QString firstLine);

  std::shared_ptr<WorkflowNotifier> m_editor;
  std::shared_ptr<AppDatabase> m_store;
  std::shared_ptr<LogService> m_log;
  ServiceContainer* m_services;
};

}  // namespace vantrell
