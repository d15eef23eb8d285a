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
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

#include <qcoro/qcorotask.h>

class QTimer;

namespace vantrell {

class SchedulerClock;
class ServiceContainer;

// The trigger nodes' side of the automation: arms one node by its kind (a
// folder or file watch, a cron schedule, a mail poll) and ends what a
// workflow or everything armed. Whatever fires goes to the hooks with the
// key the node was armed under.
class TriggerArming : public QObject {
  Q_OBJECT
 public:
  using GraphRef = std::shared_ptr<const WorkflowGraph>;
  using Payload = QHash<QString, QString>;
  struct Hooks {
    // An event of the trigger key: run graph with payload.
    std::function<void(const QString& key, const GraphRef& graph, const Payload& payload)> fire;
    // A mail check of the trigger key failed, and why.
    std::function<void(const QString& key, const QString& text)> mailCheckFailed;
    // A mail check of the trigger key got its answer.
    std::function<void(const QString& key)> mailCheckAnswered;
  };

  TriggerArming(ServiceContainer* services, std::shared_ptr<SchedulerClock> clock,
                std::chrono::milliseconds mailPollInterval, Hooks hooks, QObject* parent = nullptr);
  ~TriggerArming() override;

  // "folder", "file", "schedule" or "mail"; empty for a node that is no trigger.
  static QString kindOf(const QString& nodeType);

  // Arms one trigger node under key; throws AppError with the reason when it cannot.
  void arm(const QString& key, const GraphRef& graph, const WorkflowNode& node);
  // Ends whatever the workflow's triggers armed (keys "<workflow id>_...").
  void disarmWorkflow(const QString& workflowId);
  // Ends every armed trigger. Each cancellation is complete when it returns:
  // no event of a cancelled watch reaches the hooks afterwards.
  void disarmAll();

  QStringList watchKeys() const;
  QStringList scheduleKeys() const { return m_schedules.keys(); }
  QStringList mailKeys() const { return m_pollTimers.keys(); }

 private:
  void armFolderWatcher(const QString& key, const GraphRef& graph, const WorkflowNode& node);
  void armFileWatcher(const QString& key, const GraphRef& graph, const WorkflowNode& node);
  void armSchedule(const QString& key, const GraphRef& graph, const WorkflowNode& node);
  void armMailPoll(const QString& key, const GraphRef& graph, const WorkflowNode& node);
  static QCoro::Task<void> poll(QPointer<TriggerArming> self, ImapAccount account, QString key, GraphRef graph,
                                QString nodeId, std::shared_ptr<bool> polling);

  ServiceContainer* m_services;
  std::chrono::milliseconds m_mailPollInterval;
  Hooks m_hooks;

  InotifyHub m_hub;
  CronScheduler m_scheduler;
  std::map<QString, WatchSubscription> m_watches;
  QHash<QString, CronScheduler::TaskId> m_schedules;
  QHash<QString, QTimer*> m_pollTimers;
};

}  // namespace vantrell
