#pragma once

#include "workflow/graph/workflow_graph.h"

#include "platform/cron_scheduler.h"
#include "platform/imap_mailbox.h"
#include "platform/inotify_hub.h"
#include "platform/watch_subscription.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>

#include <qcoro/qcorotask.h>

class QTimer;

namespace vantrell {

class AppDatabase;
class SchedulerClock;
class ServiceContainer;

struct AutomationServiceOptions {
  // Local time for the schedules; the system clock when empty.
  std::shared_ptr<SchedulerClock> clock;
  // Between two polls of a mail trigger; also the wait before the first.
  std::chrono::milliseconds mailPollInterval = std::chrono::seconds(60);
};

// Starts workflows without the user: arms the trigger nodes of every active
// workflow (folder and file watchers, cron schedules, mail polls) and, when
// one fires, runs the whole workflow with a new ExecutionEngine and the
// trigger's data as payload. Armed triggers keep the graph they were armed
// with until the next re-arming pass.
class AutomationService : public QObject {
  Q_OBJECT
 public:
  // How a workflow the pass could not arm reads in the run log, before the reason.
  static inline const QString kNotArmedPrefix = QStringLiteral("Trigger not armed: ");
  using Options = AutomationServiceOptions;
  // Sees every line a triggered run logs (the headless runner prints them).
  using RunLineObserver = std::function<void(const QString& workflowId, const QString& message, bool isError)>;

  AutomationService(std::shared_ptr<AppDatabase> db, ServiceContainer* services, Options options = {});
  ~AutomationService() override;

  // Tears down every armed trigger and arms those of the workflows active
  // now. Passes run one after the other: a call made while a pass is under
  // way is served by a whole pass started after it, and calls waiting
  // together share one. A workflow that cannot be armed (it does not parse,
  // a mail password cannot be decrypted) arms none of its triggers and gets
  // an error row in the run log; the others are armed all the same. Throws
  // only when the active workflows cannot be read.
  QCoro::Task<void> syncActiveWorkflows();

  // Starts one run of graph with payload, without waiting for it, when a
  // text-generation engine is loaded; otherwise does nothing at all.
  void _triggerExecution(const WorkflowGraph& graph, const QHash<QString, QString>& payload);

  void setRunLineObserver(RunLineObserver observer) { m_observer = std::move(observer); }

  // What is armed now, by kind; keys are "<workflow row id>_<node id>".
  QStringList armedWatchKeys() const;
  QStringList armedScheduleKeys() const;
  QStringList armedMailKeys() const;

 signals:
  // A triggered run was started.
  void runStarted(const QString& workflowId);
  // A node of a triggered run failed (the editor marks it).
  void nodeFailed(const QString& nodeId);

 private:
  using GraphRef = std::shared_ptr<const WorkflowGraph>;

  void _tearDown();
  QCoro::Task<void> _rearm();
  // Arms one trigger node; throws only for a mail password that cannot be decrypted.
  void _armNode(const QString& key, const GraphRef& graph, const WorkflowNode& node);
  // Ends whatever a workflow's triggers armed so far in this pass.
  void _disarmWorkflow(const QString& workflowId);
  // One error row (and output line) for a workflow the pass could not arm.
  void _reportArmingFailure(const QString& workflowId, const QString& nodeId, const QString& reason);
  void _armFolderWatcher(const QString& key, const GraphRef& graph, const WorkflowNode& node);
  void _armFileWatcher(const QString& key, const GraphRef& graph, const WorkflowNode& node);
  void _armSchedule(const QString& key, const GraphRef& graph, const WorkflowNode& node);
  void _armMailPoll(const QString& key, const GraphRef& graph, const WorkflowNode& node);
  static QCoro::Task<void> _poll(QPointer<AutomationService> self, ImapAccount account, GraphRef graph,
                                 QString nodeId, std::shared_ptr<bool> polling);

  std::shared_ptr<AppDatabase> m_db;
  ServiceContainer* m_services;
  Options m_options;
  RunLineObserver m_observer;

  InotifyHub m_hub;
  CronScheduler m_scheduler;
  std::map<QString, WatchSubscription> m_watches;
  QHash<QString, CronScheduler::TaskId> m_schedules;
  QHash<QString, QTimer*> m_pollTimers;

  // Pass serialisation: tickets are handed out per call; a pass serves every
  // ticket handed out before it started.
  quint64 m_ticketsIssued = 0;
  quint64 m_ticketsStarted = 0;
  quint64 m_ticketsFinished = 0;
  bool m_passRunning = false;
  bool m_destroying = false;
  // The error of the last pass, with the first ticket it served.
  std::pair<quint64, std::exception_ptr> m_servedError{0, nullptr};

 signals:
  void _passFinished();
};

}  // namespace vantrell
