#pragma once

#include "trigger_arming.h"
#include "waiting_runs.h"

#include "workflow/graph/workflow_graph.h"

#include "platform/runner_lock.h"
#include "storage/table_rows.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

class QTimer;

namespace vantrell {

class AppDatabase;
class LocalAIEngine;
class SchedulerClock;
class ServiceContainer;

struct AutomationServiceOptions {
  // Local time for the schedules; the system clock when empty.
  std::shared_ptr<SchedulerClock> clock;
  // Between two polls of a mail trigger; also the wait before the first.
  std::chrono::milliseconds mailPollInterval = std::chrono::seconds(60);
  // While another process runs the store's automation, how often to try to
  // take over (it may end at any time); while this one runs it, how often to
  // check that its lock file is still in place.
  std::chrono::milliseconds takeOverInterval = std::chrono::seconds(10);
  // Events of one workflow kept while the language model loads; more are
  // skipped with an error row.
  int maxWaitingEventsPerWorkflow = 1000;
};

// Starts workflows without the user: arms the trigger nodes of every active
// workflow (folder and file watchers, cron schedules, mail polls) and, when
// one fires, runs the whole workflow with a new ExecutionEngine and the
// trigger's data as payload. Armed triggers keep the graph they were armed
// with until the next re-arming pass.
//
// The arming by kind is TriggerArming's, the runs waiting for the language
// model are WaitingRuns'; this class makes the passes, holds the runner lock
// and keeps the triggers' records.
//
// One process runs the automation of a store: the first pass claims a lock
// file next to the store (see lockPathFor); a service that finds it held arms
// nothing, says so once in the run log and tries again every
// takeOverInterval. The runner checks as often that the file at the lock's
// path is still the one it locked (another program may delete or replace
// it): it takes the path again, or, when another process was quicker, ends
// its triggers and becomes the one that waits. The runner records each
// trigger's health in the store, where any process can read it.
//
// An event never disappears without a word: while the language model loads,
// its run waits (in arrival order); when there is no model, or it failed to
// load, the run is skipped with an error row giving the reason.
class AutomationService : public QObject {
  Q_OBJECT
 public:
  // How a workflow the pass could not arm reads in the run log, before the reason.
  static inline const QString kNotArmedPrefix = QStringLiteral("Trigger not armed: ");
  // How a run that could not start reads in the run log, before the reason.
  static inline const QString kRunSkippedPrefix = QStringLiteral("Run skipped: ");
  // How a failing mail check reads in the run log, before the reason.
  static inline const QString kMailCheckPrefix = QStringLiteral("Mail check failed: ");
  // The run log's workflow id for lines about the automation as a whole.
  static inline const QString kSystemWorkflowId = QStringLiteral("SYSTEM");
  using Options = AutomationServiceOptions;
  // Sees every line a triggered run logs (the headless runner prints them).
  using GraphRef = std::shared_ptr<const WorkflowGraph>;
  using RunLineObserver = std::function<void(const QString& workflowId, const QString& message, bool isError)>;

  AutomationService(std::shared_ptr<AppDatabase> db, ServiceContainer* services, Options options = {});
  ~AutomationService() override;

  // The lock file that makes one process the runner of the store at storePath.
  static QString lockPathFor(const QString& storePath);
  // "Automation is already running in process <pid>".
  static QString runningElsewhereText(pid_t pid);

  // Takes the store's runner lock unless this service holds it already. True
  // when it holds it; otherwise runnerElsewhere() names the holder.
  bool claimRunner();
  // The pid of the process running this store's automation when it is not
  // this service (0: nobody, or not known).
  pid_t runnerElsewhere() const { return m_runnerElsewhere; }
  // True while this service is the store's runner.
  bool holdsRunnerLock() const { return m_runnerLock.isHeld(); }

  // Tears down every armed trigger and arms those of the workflows active
  // now. Passes run one after the other: a call made while a pass is under
  // way is served by a whole pass started after it, and calls waiting
  // together share one. A workflow that cannot be armed (it does not parse,
  // a mail password cannot be decrypted) arms none of its triggers and gets
  // an error row in the run log; the others are armed all the same. Throws
  // only when the active workflows cannot be read.
  QCoro::Task<void> syncActiveWorkflows();

  // An event of the trigger key: starts one run of graph with payload when
  // the text-generation engine is loaded, keeps it while the engine loads,
  // and skips it with an error row when there is no engine.
  void triggerExecution(const QString& key, const GraphRef& graph, const QHash<QString, QString>& payload);

  void setRunLineObserver(RunLineObserver observer) { m_observer = std::move(observer); }

  // What is armed now, by kind; keys are "<workflow row id>_<node id>".
  QStringList armedWatchKeys() const { return m_arming.watchKeys(); }
  QStringList armedScheduleKeys() const { return m_arming.scheduleKeys(); }
  QStringList armedMailKeys() const { return m_arming.mailKeys(); }
  // Every trigger of this pass, armed or failed, with its record.
  QList<TriggerHealth> triggerHealth() const { return m_health.values(); }
  // Events kept until the language model has loaded.
  int waitingEvents() const { return m_waitingRuns.size(); }

 signals:
  // A triggered run was started.
  void runStarted(const QString& workflowId);
  // A node of a triggered run failed, and why (the editor marks it).
  void nodeFailed(const QString& nodeId, const QString& errorText);
  // A trigger was armed, fired, started a run or reported an error.
  void healthChanged();

 private:
  void tearDown();
  QCoro::Task<void> rearm();
  // The runner's lock file was deleted or replaced: takes the path again, or
  // steps down when another process holds it now.
  void checkRunnerLock();
  // One error row (and output line), through the run log and the observer.
  void logError(const QString& workflowId, const QString& nodeId, const QString& text);
  QDateTime now() const;
  // Writes one trigger's record to the store (the runner only).
  void saveHealth(const QString& key);
  // Records an error of an armed trigger; logs it only when it differs from
  // the one recorded last (a failing mail server is reported once, not per poll).
  void recordTriggerError(const QString& key, const QString& text);
  void clearTriggerError(const QString& key);
  void startRun(const QString& key, const GraphRef& graph, const QHash<QString, QString>& payload,
                 std::shared_ptr<LocalAIEngine> aiEngine);
  void skipRun(const QString& key, const GraphRef& graph, const QString& reason);

  std::shared_ptr<AppDatabase> m_db;
  ServiceContainer* m_services;
  Options m_options;
  RunLineObserver m_observer;

  RunnerLock m_runnerLock;
  pid_t m_runnerElsewhere = 0;
  bool m_toldRunningElsewhere = false;
  QTimer* m_takeOver = nullptr;
  QTimer* m_lockCheck = nullptr;

  // Trigger key -> record, for the triggers of the last pass.
  QHash<QString, TriggerHealth> m_health;
  bool m_storedHealthRead = false;
  // Workflow id -> why it was not armed, as last reported.
  QHash<QString, QString> m_reportedFailures;

  // Pass serialisation: tickets are handed out per call; a pass serves every
  // ticket handed out before it started.
  quint64 m_ticketsIssued = 0;
  quint64 m_ticketsStarted = 0;
  quint64 m_ticketsFinished = 0;
  bool m_passRunning = false;
  bool m_destroying = false;
  // The error of the last pass, with the first ticket it served.
  std::pair<quint64, std::exception_ptr> m_servedError{0, nullptr};

  // Last, so that they end first: nothing they armed or keep reaches the
  // members above once those are gone.
  TriggerArming m_arming;
  WaitingRuns m_waitingRuns;

 signals:
  void passFinished();
};

}  // namespace vantrell
