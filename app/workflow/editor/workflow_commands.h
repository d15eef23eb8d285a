#pragma once

#include "workflow_notice.h"

#include "ai/engine_readiness.h"
#include "storage/table_rows.h"
#include "storage/run_records.h"
#include "workflow/graph/workflow_graph.h"

#include <QHash>
#include <QString>

#include <functional>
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

// Everything the workflow header does beyond drawing: which workflow is
// shown (create, open a stored row, rename, delete, reload), the activation
// switch, save, export, import and the run by hand. Every step that reads or
// writes the store is here; the editor it drives holds memory only.
//
// The screen shows the notice a command gives back (kind none: no notice) and
// picks its look from the notice's kind. Export and import ask for their file
// through the window's file dialogs, or take a chosen path. Failures that the
// header shows no notice for (a failed create, rename, delete, activation,
// save, export or reload) end the command with their error; state changes
// made in the editor before the failing step stay.
//
// The store-writing commands write one whole saved-workflow row of the graph
// as it is in the editor, so edits still pending are saved with them.
class WorkflowCommands {
 public:
  // Asks the automation to re-arm the triggers of all active workflows.
  using ActivationListener = std::function<QCoro::Task<void>()>;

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
  // The window's editor, store and run log; an activation re-arms the
  // window's automation service (read from the container only then: a
  // container may run no automation).
  static WorkflowCommands fromContainer(ServiceContainer& services);

  // Started after an activation's row is written and not waited for; with
  // no listener nothing is re-armed.
  void setActivationListener(ActivationListener listener) { m_onActivationChanged = std::move(listener); }

  // --- which workflow is shown; these give no notice
  // A new empty workflow named "Unnamed Workflow": stored, then shown.
  QCoro::Task<void> create();
  // Shows a stored row. A row the reader refuses stays unopened and the
  // editor keeps what it showed; answers whether it was opened.
  bool open(const SavedWorkflow& row);
  // The name trimmed; a blank name, or no loaded workflow, changes and
  // writes nothing. The selection is dropped once the row is written.
  QCoro::Task<void> rename(QString newName);
  // Deletes the shown workflow's row, then shows no workflow. Nothing
  // without a loaded workflow.
  QCoro::Task<void> deleteCurrent();
  // The activation switch: the flag is set, the row written, then the
  // triggers re-armed.
  QCoro::Task<void> setActive(bool isActive);

  // Writes the workflow in the editor as one whole row. Does nothing without
  // a loaded workflow. Does not re-arm triggers.
  QCoro::Task<WorkflowNotice> save();

  // The export file's suggested name: spaces become "_", then ".json".
  static QString suggestedFileName(const WorkflowGraph& graph);
  // The export file's content: the graph's JSON form indented by two spaces.
  static QString exportText(const WorkflowGraph& graph);
  // Writes the export file, replacing it whole. Without a loaded workflow or
  // with an empty path (the dialog was cancelled) nothing happens.
  QCoro::Task<WorkflowNotice> exportToFile(QString path);
  // Asks where to export (the suggested name in the documents folder), then
  // exports there; cancelling the dialog does nothing.
  QCoro::Task<WorkflowNotice> exportWithDialog(std::shared_ptr<FileDialogs> dialogs);

  // A new inactive workflow from an export file's text: new id, the old name's
  // text form + " (Imported)"; stored, then shown. Any failure gives the
  // failure notice and leaves editor and store as they were.
  QCoro::Task<WorkflowNotice> importFromText(QString text);
  // Reads the file as UTF-8 text and imports it; an empty path does nothing.
  QCoro::Task<WorkflowNotice> importFromFile(QString path);
  // Asks for a JSON file, then imports it; cancelling the dialog does nothing.
  QCoro::Task<WorkflowNotice> importWithDialog(std::shared_ptr<FileDialogs> dialogs);
  // Import opens what it imports, so it needs no loaded workflow (a first
  // start can begin from a file), only a store that has answered: the list
  // of stored workflows is there (not loading, not failed).
  static bool canImport(bool storedListReadable) { return storedListReadable; }

  // Drops unsaved edits for the stored version; the notice comes also when
  // nothing was reloaded (no workflow loaded, or its row is gone).
  QCoro::Task<WorkflowNotice> reload();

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
  QCoro::Task<WorkflowNotice> runNow(EngineReadiness engine,
                                     std::optional<QHash<QString, QString>> triggerPayload = std::nullopt);
  QCoro::Task<WorkflowNotice> runNow(std::shared_ptr<LocalAIEngine> aiEngine,
                                     std::optional<QHash<QString, QString>> triggerPayload = std::nullopt);
  // The run button: a workflow whose trigger passes a file on runs with a
  // sample file the user chooses (WorkflowState::runNeedsSampleFile), as if
  // the trigger had seen it; a cancelled dialog runs nothing. Any other
  // workflow, and a press while the model is not loaded, is runNow.
  QCoro::Task<WorkflowNotice> runNowAskingForSample(EngineReadiness engine, std::shared_ptr<FileDialogs> dialogs);
  QCoro::Task<WorkflowNotice> runNowAskingForSample(std::shared_ptr<LocalAIEngine> aiEngine,
                                                    std::shared_ptr<FileDialogs> dialogs);

  // "Run again with this input": the workflow as it is in the editor now, run
  // with the recorded run's trigger input as that trigger would pass it; the
  // run log's first line says it is a replay, and the new record names the
  // run it repeats. Refused with a notice naming the recorded trigger node
  // when the workflow no longer has it, and for a run of another workflow.
  QCoro::Task<WorkflowNotice> runAgain(EngineReadiness engine, RecordedRun run);

 private:
  // runNow's work; `record` gives the trigger and replay fields of the
  // record, `firstLine` (if any) is logged before the run's own lines.
  QCoro::Task<WorkflowNotice> runEditorGraph(EngineReadiness readiness,
                                             std::optional<QHash<QString, QString>> triggerPayload,
                                             QString triggerNodeId, QString replayOf, QString firstLine);

  std::shared_ptr<WorkflowNotifier> m_editor;
  std::shared_ptr<AppDatabase> m_store;
  std::shared_ptr<LogService> m_log;
  ServiceContainer* m_services;
  ActivationListener m_onActivationChanged;
};

}  // namespace vantrell
