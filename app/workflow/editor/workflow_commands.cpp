/*
 * Carries out what the user does with a whole workflow: create, open, rename, delete, activate,
 * save, import, export, reload and run. The graph lives in WorkflowNotifier; the commands move it
 * between there, the database, files and the execution engine. Most return a WorkflowNotice to
 * display, and a default one means there is nothing to say. The import paths end in
 * importFromText() and the run paths in runEditorGraph(), so the rules for each are kept there.
 * Disk access for import and export runs on the thread pool.
 */
#include "workflow_commands.h"

#include "workflow_notifier.h"
#include "workflow_providers.h"

#include "workflow/automation/automation_providers.h"
#include "workflow/automation/automation_service.h"
#include "workflow/engine/execution_engine.h"
#include "workflow/graph/uuid.h"
#include "workflow/graph/value_text.h"
#include "workflow/graph/workflow_json.h"
#include "workflow/runlog/log_service.h"
#include "workflow/runlog/run_history.h"
#include "workflow/runlog/run_log_observer.h"
#include "workflow/runlog/run_recorder.h"
#include "workflow/runlog/runlog_providers.h"

#include "core/app_error.h"
#include "core/detach.h"
#include "core/service_container.h"
#include "platform/file_dialogs.h"
#include "platform/whole_file.h"
#include "storage/app_database.h"
#include "storage/storage_providers.h"

#include <QDebug>
#include <QFile>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

#include <qcoro/qcorofuture.h>

namespace vantrell {

namespace {

const QString kJsonFilter = QStringLiteral("JSON files (*.json)");

// Disk work runs on the pool, never on the interface thread. The outcome
// carries the error text across instead of an exception.
struct FileOutcome {
  QString text;
  std::optional<QString> error;
};

// An import file is read leniently: bad bytes become replacement
// characters and the JSON reader decides whether the rest is a workflow.
FileOutcome readImportFile(const QString& path) {
  // Malformed text is the one problem let through; others, such as a file that cannot be opened,
  // end the import with an error.
  Utf8FileRead read = readUtf8File(path);
  if (read.problem != Utf8FileRead::Problem::none && read.problem != Utf8FileRead::Problem::malformed)
    return {{}, QStringLiteral("Cannot read file '%1': %2").arg(path, read.errorString)};
  // A leading byte order mark is not part of the JSON text, so it is taken off before parsing.
  if (read.text.startsWith(QChar(0xFEFF))) read.text.remove(0, 1);
  return {read.text, std::nullopt};
}

// An empty text gives the default notice, the same answer the commands use when there is nothing
// to report.
WorkflowNotice notice(WorkflowNotice::Kind kind, const QString& text) {
  if (text.isEmpty()) return {};
  return {kind, text};
}

// The service is reached through the container at each change: the editor
// may live in a container that runs no automation.
WorkflowCommands::ActivationListener reArmThrough(ServiceContainer& container,
                                                  std::weak_ptr<WorkflowNotifier> editor) {
  // The guarded pointer turns null when the container is destroyed, and the editor is held weakly,
  // so a stored listener keeps neither alive. The listener connects nodeFailed anew on each
  // activation change; Qt::UniqueConnection holds that to one connection, so a failure is not
  // marked twice.
  QPointer<ServiceContainer> services(&container);
  return [services, editor]() -> QCoro::Task<void> {
    if (!services) co_return;
    auto automation = services->read(automationServiceProvider);
    // A failed node of a triggered run shows on the canvas as a hand run's does.
    if (auto marks = editor.lock())
      QObject::connect(automation.get(), &AutomationService::nodeFailed, marks.get(), &WorkflowNotifier::setFailedNode,
                       Qt::UniqueConnection);
    // From here on use only local variables. services and editor belong to the lambda object, not
    // to the coroutine's frame, and setActive() lets its copy of the listener go while this pass
    // may still be waiting.
    auto pass = automation->syncActiveWorkflows();
    co_await std::move(pass);
  };
}

}  // namespace

// The container is held as a plain pointer and not owned; runs receive it through their
// RunOptions, so it has to outlive them.
WorkflowCommands::WorkflowCommands(std::shared_ptr<WorkflowNotifier> editor, std::shared_ptr<AppDatabase> store,
                                   std::shared_ptr<LogService> log, ServiceContainer* services)
    : m_editor(std::move(editor)), m_store(std::move(store)), m_log(std::move(log)), m_services(services) {}

// Only commands made here get the listener that re-arms automation. Those built through the
// constructor have none until one is set, which is why setActive() tests for it.
WorkflowCommands WorkflowCommands::fromContainer(ServiceContainer& services) {
  auto editor = services.read(workflowProvider);
  WorkflowCommands commands(editor, services.read(dbProvider), services.read(logServiceProvider), &services);
  commands.setActivationListener(reArmThrough(services, editor));
  return commands;
}

// Every command copies what it uses before its first suspension, so the
// screen may drop this object while a command is pending.

QCoro::Task<void> WorkflowCommands::create() {
  WorkflowGraph graph = WorkflowState::emptyGraph(WorkflowNotifier::kUnnamedWorkflowName);
  // The id is given before the write because the row is made from the graph. The editor switches
  // only after the write, so a failed one leaves the workflow on screen as it was.
  graph.id = newUuid();
  auto editor = m_editor;
  auto store = m_store;
  auto writing = store->saveWorkflow(WorkflowNotifier::rowOf(graph));
  co_await std::move(writing);
  editor->loadWorkflow(graph);
}

// The active flag is taken from the row's own column. Parsing is finished before loadWorkflow() is
// entered, so a row that cannot be read leaves the editor unchanged; the reason goes to the log
// and the caller gets false.
bool WorkflowCommands::open(const SavedWorkflow& row) {
  try {
    m_editor->loadWorkflow(parseWorkflowJson(row.contentJson, row.isActive));
    return true;
  } catch (const std::exception& e) {
    qWarning().noquote() << "The workflow" << row.id << "could not be opened:" << e.what();
    return false;
  }
}

QCoro::Task<void> WorkflowCommands::rename(QString newName) {
  const QString name = newName.trimmed();
  // Without a loaded workflow there is no row to rename (a write would store
  // one without an id).
  if (name.isEmpty() || !m_editor->state().isLoaded()) co_return;
  auto editor = m_editor;
  auto store = m_store;
  // The editor takes the name first because the row is made from its graph. This is the same write
  // as in save(), so other unsaved edits are stored along with the new name.
  editor->setWorkflowName(name);
  auto writing = store->saveWorkflow(WorkflowNotifier::rowOf(editor->state().graph));
  co_await std::move(writing);
  editor->clearSelection();
}

QCoro::Task<void> WorkflowCommands::deleteCurrent() {
  const QString id = m_editor->state().graph.id;
  if (id.isEmpty()) co_return;
  auto editor = m_editor;
  auto store = m_store;
  auto deleting = store->deleteWorkflow(id);
  // The editor is emptied only after the row is gone; if the delete throws, the workflow stays
  // open.
  co_await std::move(deleting);
  editor->loadWorkflow(WorkflowState::emptyGraph(WorkflowState::kNoWorkflowName));
}

// The flag goes into the editor first, so that the row made from its graph carries it, and the
// listener runs only after a successful write.
QCoro::Task<void> WorkflowCommands::setActive(bool isActive) {
  auto editor = m_editor;
  auto store = m_store;
  // Copied along with the two pointers, since this object may be gone by the time the write ends.
  ActivationListener reArm = m_onActivationChanged;
  editor->setActiveFlag(isActive);
  auto writing = store->saveWorkflow(WorkflowNotifier::rowOf(editor->state().graph));
  co_await std::move(writing);
  // Started without being awaited: the command is complete once the flag is stored, however long
  // re-arming takes.
  if (reArm) detach(reArm(), editor.get());
}

// Works on a copy of the graph, so edits made while the write is pending are not part of this
// save. A failed write throws to the caller instead of returning a notice.
QCoro::Task<WorkflowNotice> WorkflowCommands::save() {
  const WorkflowGraph graph = m_editor->state().graph;
  if (graph.id.isEmpty()) co_return WorkflowNotice();
  auto store = m_store;
  auto writing = store->saveWorkflow(WorkflowNotifier::rowOf(graph));
  co_await std::move(writing);
  co_return notice(WorkflowNotice::Kind::saved, kSavedNotice);
}

// Only spaces are replaced: "My first flow" becomes "My_first_flow.json". The explicit copy is
// needed because QString::replace changes the string it is called on.
QString WorkflowCommands::suggestedFileName(const WorkflowGraph& graph) {
  return QString(graph.name).replace(QLatin1Char(' '), QLatin1Char('_')) + QStringLiteral(".json");
}

QString WorkflowCommands::exportText(const WorkflowGraph& graph) { return toJsonText(graph, kExportJsonIndent); }

QCoro::Task<WorkflowNotice> WorkflowCommands::exportToFile(QString path) {
  const WorkflowGraph graph = m_editor->state().graph;
  if (graph.id.isEmpty() || path.isEmpty()) co_return WorkflowNotice();
  // The bytes are made before the work moves to the pool, and the lambda captures copies, so the
  // pool thread touches neither the editor nor this object.
  const QByteArray data = exportText(graph).toUtf8();
  auto writing = QtConcurrent::run([path, data] { return writeWholeFile(path, data); });
  co_await writing;
  const std::optional<QString> error = writing.result();
  // Unlike an import, a failed export is thrown, with the writer's own error text.
  if (error) throw AppError(*error);
  co_return notice(WorkflowNotice::Kind::exported, kExportedNotice);
}

QCoro::Task<WorkflowNotice> WorkflowCommands::exportWithDialog(std::shared_ptr<FileDialogs> dialogs) {
  const WorkflowGraph graph = m_editor->state().graph;
  if (graph.id.isEmpty()) co_return WorkflowNotice();
  // The dialog can stay open long after the screen has dropped this object; the copy lives in the
  // coroutine's frame and keeps the editor and the store alive. exportToFile() then reads the
  // graph again, so edits made under the dialog are exported, while the suggested name dates from
  // before it.
  WorkflowCommands self = *this;
  auto asking = dialogs->saveFile(QStringLiteral("Export Workflow"), suggestedFileName(graph), kJsonFilter);
  const QString path = co_await std::move(asking);
  auto exporting = self.exportToFile(path);
  co_return co_await std::move(exporting);
}

QCoro::Task<WorkflowNotice> WorkflowCommands::importWithDialog(std::shared_ptr<FileDialogs> dialogs) {
  WorkflowCommands self = *this;
  auto asking = dialogs->openFile(QStringLiteral("Import Workflow"), kJsonFilter);
  const QString path = co_await std::move(asking);
  // An empty path from the dialog needs no test here: importFromFile() answers it with the default
  // notice.
  auto importing = self.importFromFile(path);
  co_return co_await std::move(importing);
}

// Parses the text, gives the workflow a new identity, stores it and then shows it. Whatever goes
// wrong in parsing or writing ends in the same import-failed notice, so callers need not catch
// those errors.
QCoro::Task<WorkflowNotice> WorkflowCommands::importFromText(QString text) {
  auto editor = m_editor;
  auto store = m_store;
  std::optional<WorkflowGraph> graph;
  try {
    nlohmann::ordered_json map = parseJsonText(text);
    if (!map.is_object()) throw AppError(QStringLiteral("The workflow file does not hold a JSON object."));
    const QString oldName = map.contains("name") ? valueText(map["name"]) : valueText(std::nullopt);
    // A fresh id makes the import a separate workflow; with the id from the file, importing an
    // export of an existing workflow would write over that one. It also arrives inactive, whatever
    // the file says, and with the suffix added to its name.
    map["id"] = newUuid().toStdString();
    map["isActive"] = false;
    map["name"] = (oldName + kImportedNameSuffix).toStdString();
    graph = WorkflowGraph::fromMap(map, false);
  } catch (const std::exception&) {
    co_return notice(WorkflowNotice::Kind::importFailed, kImportFailedNotice);
  }
  // Written before it is shown: a failed write must not leave an unsaved
  // workflow in the editor that claims to be stored.
  bool written = true;
  try {
    auto writing = store->saveWorkflow(WorkflowNotifier::rowOf(*graph));
    co_await std::move(writing);
  } catch (const std::exception&) {
    written = false;
  }
  if (!written) co_return notice(WorkflowNotice::Kind::importFailed, kImportFailedNotice);
  editor->loadWorkflow(*graph);
  co_return notice(WorkflowNotice::Kind::imported, kImportedNotice);
}

// Reads the file on the pool and passes the text on. The detailed read error is not shown; the
// user gets the same notice as for a file that holds no workflow.
QCoro::Task<WorkflowNotice> WorkflowCommands::importFromFile(QString path) {
  if (path.isEmpty()) co_return WorkflowNotice();
  auto editor = m_editor;
  auto store = m_store;
  auto services = m_services;
  auto log = m_log;
  auto reading = QtConcurrent::run([path] { return readImportFile(path); });
  co_await reading;
  const FileOutcome outcome = reading.result();
  if (outcome.error) co_return notice(WorkflowNotice::Kind::importFailed, kImportFailedNotice);
  // Built from the copies because this object may be gone after the read. It has no activation
  // listener, which importing does not use.
  WorkflowCommands self(editor, store, log, services);
  auto importing = self.importFromText(outcome.text);
  co_return co_await std::move(importing);
}

QCoro::Task<WorkflowNotice> WorkflowCommands::reload() {
  const QString id = m_editor->state().graph.id;
  auto editor = m_editor;
  auto store = m_store;
  if (!id.isEmpty()) {
    auto reading = store->getWorkflowById(id);
    const std::optional<SavedWorkflow> row = co_await std::move(reading);
    // Replaces the editor's graph, so edits not yet saved are lost. A stored text that cannot be
    // parsed throws here, whereas open() would return false.
    if (row) editor->loadWorkflow(parseWorkflowJson(row->contentJson, row->isActive));
  }
  co_return notice(WorkflowNotice::Kind::reloaded, kReloadedNotice);
}

QCoro::Task<WorkflowNotice> WorkflowCommands::runNowAskingForSample(std::shared_ptr<LocalAIEngine> aiEngine,
                                                                    std::shared_ptr<FileDialogs> dialogs) {
  return runNowAskingForSample(EngineReadiness::loadedOrLoading(std::move(aiEngine)), std::move(dialogs));
}

QCoro::Task<WorkflowNotice> WorkflowCommands::runNow(std::shared_ptr<LocalAIEngine> aiEngine,
                                                     std::optional<QHash<QString, QString>> triggerPayload) {
  // The overloads that take a bare engine only wrap it as an EngineReadiness, so both forms follow
  // the same path.
  return runNow(EngineReadiness::loadedOrLoading(std::move(aiEngine)), std::move(triggerPayload));
}

QCoro::Task<WorkflowNotice> WorkflowCommands::runNowAskingForSample(EngineReadiness engine,
                                                                    std::shared_ptr<FileDialogs> dialogs) {
  // Held by value, since it is compared after the dialog with whatever the editor shows by then.
  const WorkflowState state = m_editor->state();
  WorkflowCommands self = *this;
  // Without a model nothing would run: the press is refused before asking.
  if (!state.isLoaded() || !state.runNeedsSampleFile() || engine.status != EngineReadiness::Status::loaded) {
    // Also the way for a run that needs no sample. An unloaded workflow or a missing model is
    // sorted out in runEditorGraph(), which chooses the notice, so the refusal is worded in one
    // place.
    auto running = self.runNow(std::move(engine));
    co_return co_await std::move(running);
  }
  // Choosing no file cancels the run silently.
  auto asking = dialogs->openFile(kSampleFileTitle, QString());
  const QString sample = co_await std::move(asking);
  if (sample.isEmpty()) co_return WorkflowNotice();
  // The workflow shown now: the one the user asked to run, as long as the
  // dialog was open over it.
  if (self.m_editor->state().graph.id != state.graph.id) co_return WorkflowNotice();
  // The payload is made from the present state, so trigger settings edited while the dialog was
  // open count.
  auto running = self.runNow(std::move(engine), self.m_editor->state().samplePayload(sample));
  co_return co_await std::move(running);
}

QCoro::Task<WorkflowNotice> WorkflowCommands::runNow(EngineReadiness readiness,
                                                     std::optional<QHash<QString, QString>> triggerPayload) {
  // The three empty strings mark an ordinary run: no particular trigger node, no run being
  // repeated and no opening log line.
  return runEditorGraph(std::move(readiness), std::move(triggerPayload), QString(), QString(), QString());
}

// Repeats a recorded run's input on the graph now in the editor, not on the run's snapshot. A run
// of another workflow is turned away, and planReplay() can refuse as well, with its own wording.
QCoro::Task<WorkflowNotice> WorkflowCommands::runAgain(EngineReadiness readiness, RecordedRun run) {
  // A reference to the editor's live state, to be used only before the await below; after a
  // suspension it may show something else.
  const WorkflowState& state = m_editor->state();
  if (!state.isLoaded()) co_return WorkflowNotice();
  if (run.workflowId != state.graph.id)
    co_return notice(WorkflowNotice::Kind::runRefused,
                    QStringLiteral("Cannot run again with this input: the run belongs to another workflow."));
  const ReplayPlan plan = RunHistory::planReplay(run, state.graph);
  if (!plan.mayRun()) co_return notice(WorkflowNotice::Kind::runRefused, plan.refusal);
  auto running = runEditorGraph(std::move(readiness), plan.triggerPayload, plan.triggerNodeId, run.id,
                                RunHistory::replayLine(run));
  co_return co_await std::move(running);
}

// The common end of the run commands: checks the engine, ties canvas highlights, run log and run
// record together, and executes. The arguments are taken by value because they must last through
// the whole run.
QCoro::Task<WorkflowNotice> WorkflowCommands::runEditorGraph(EngineReadiness readiness,
                                                             std::optional<QHash<QString, QString>> triggerPayload,
                                                             QString triggerNodeId, QString replayOf, QString firstLine) {
  if (!m_editor->state().isLoaded()) co_return WorkflowNotice();
  // A copy, so edits made during the run do not reach it. The reset comes before the engine check
  // and therefore happens for a refused run too.
  const WorkflowGraph graph = m_editor->resetExecutionState().graph;
  // Both conditions are tested because the engine pointer is handed on below, and a loaded status
  // alone does not prove that it is set.
  if (readiness.status != EngineReadiness::Status::loaded || !readiness.engine)
    co_return notice(WorkflowNotice::Kind::runRefused, readiness.unavailableNotice(kEngineNotReadyNotice));
  std::shared_ptr<LocalAIEngine> aiEngine = std::move(readiness.engine);

  // The callbacks may outlive the editor (a run still going while the window
  // closes): they hold it weakly and the run log strongly.
  const std::weak_ptr<WorkflowNotifier> editor = m_editor;
  RunObserver highlights;
  highlights.onNodeStart = [editor](const QString& nodeId) {
    if (auto e = editor.lock()) e->setExecutingNode(nodeId);
  };
  // The id is not needed: completion just clears the executing mark, and the next start sets it
  // again.
  highlights.onNodeComplete = [editor](const QString&) {
    if (auto e = editor.lock()) e->setExecutingNode(std::nullopt);
  };
  highlights.onNodeError = [editor](const QString& nodeId, const QString& errorText) {
    if (auto e = editor.lock()) e->setFailedNode(nodeId, errorText);
  };
  // One id serves the opening log line and the run record, so the two can be matched.
  const QString runId = RunRecorder::newRunId();
  if (!firstLine.isEmpty() && m_log) m_log->logInfo(graph.id, firstLine, runId);
  // Must come before the engine is built: the payload is copied into the record here and moved
  // away there. The other way round, the record would receive a moved-from payload.
  RunObserver observer = logAndRecordRun(m_log,
                                         RunRecordStart{.runId = runId,
                                                        .graph = graph,
                                                        .triggerNodeId = triggerNodeId,
                                                        .triggerPayload = triggerPayload,
                                                        .replayOf = replayOf},
                                         false, std::move(highlights));
  // This pointer sits in the coroutine's frame and keeps the engine alive until execute() has
  // finished.
  auto engine = std::make_shared<ExecutionEngine>(
      graph, RunOptions{.aiEngine = std::move(aiEngine),
                        .services = m_services,
                        .triggerPayload = std::move(triggerPayload),
                        .observer = std::move(observer)});
  co_await engine->execute();
  // How the run went is told through the observer's callbacks, so there is no notice to add.
  co_return WorkflowNotice();
}

}  // namespace vantrell
