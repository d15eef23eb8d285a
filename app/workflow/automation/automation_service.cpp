#include "automation_service.h"

#include "workflow/engine/execution_engine.h"
#include "workflow/graph/node_types.h"
#include "workflow/graph/value_text.h"
#include "workflow/graph/workflow_json.h"
#include "workflow/nodes/connector_support.h"
#include "workflow/runlog/log_service.h"
#include "workflow/runlog/run_log_observer.h"
#include "workflow/runlog/runlog_providers.h"

#include "ai/ai_providers.h"
#include "ai/local_ai_engine.h"
#include "core/app_error.h"
#include "core/detach.h"
#include "core/service_container.h"
#include "platform/path_watch.h"
#include "platform/scheduler_clock.h"
#include "storage/app_database.h"
#include "storage/storage_providers.h"

#include <QFileInfo>
#include <QTimer>
#include <QtDebug>

#include <qcoro/qcorosignal.h>

namespace vantrell {
namespace {

const QString kDefaultCron = QStringLiteral("0 * * * *");
const QString kCronStart = QStringLiteral("CRON_START");
const QString kSystemNode = QStringLiteral("SYSTEM");

QString triggerKind(const QString& nodeType) {
  if (nodeType == node_types::folderWatcher) return QStringLiteral("folder");
  if (nodeType == node_types::fileWatcher) return QStringLiteral("file");
  if (nodeType == node_types::cronTrigger) return QStringLiteral("schedule");
  if (nodeType == node_types::imapTrigger) return QStringLiteral("mail");
  return QString();
}

}  // namespace

AutomationService::AutomationService(std::shared_ptr<AppDatabase> db, ServiceContainer* services, Options options)
    : m_db(std::move(db)), m_services(services), m_options(std::move(options)), m_scheduler(m_options.clock) {
  setObjectName(QStringLiteral("AutomationService"));
}

QString AutomationService::lockPathFor(const QString& storePath) { return storePath + QStringLiteral(".automation.lock"); }

QString AutomationService::runningElsewhereText(pid_t pid) {
  return pid > 0 ? QStringLiteral("Automation is already running in process %1").arg(pid)
                 : QStringLiteral("Automation is already running in another process");
}

bool AutomationService::claimRunner() {
  if (!m_db) return false;
  const QString path = lockPathFor(m_db->path());
  if (m_runnerLock.isHeld()) {
    if (m_runnerLock.isAt(path)) return true;
    // Nobody sees the lock on a file that is gone from the path.
    m_runnerLock.release();
  }
  RunnerLock::Claim claim = RunnerLock::tryClaim(path);
  if (claim.lock.isHeld()) {
    m_runnerLock = std::move(claim.lock);
    m_runnerElsewhere = 0;
    m_toldRunningElsewhere = false;
    if (m_takeOver) m_takeOver->stop();
    if (!m_lockCheck) {
      m_lockCheck = new QTimer(this);
      m_lockCheck->setInterval(m_options.takeOverInterval);
      connect(m_lockCheck, &QTimer::timeout, this, &AutomationService::_checkRunnerLock);
    }
    m_lockCheck->start();
    return true;
  }
  m_runnerElsewhere = claim.heldBy;
  if (m_lockCheck) m_lockCheck->stop();
  return false;
}

void AutomationService::_checkRunnerLock() {
  if (!m_runnerLock.isHeld() || !m_db || m_runnerLock.isAt(lockPathFor(m_db->path()))) return;
  qWarning().noquote() << "The automation's lock file" << lockPathFor(m_db->path())
                       << "was deleted or replaced; taking it again.";
  bool claimed = false;
  try {
    claimed = claimRunner();
  } catch (const std::exception& e) {
    qWarning().noquote() << errorText(e);
  }
  if (claimed) return;  // the armed triggers stay as they are
  // Another process runs the automation now, or the path cannot be locked:
  // one runner per store, so this one ends its triggers (and says why).
  if (!m_runnerLock.isHeld()) detach(syncActiveWorkflows(), this);
}

AutomationService::~AutomationService() {
  m_destroying = true;
  // Callers waiting for a pass must not wait for ever on a service that is gone.
  emit _passFinished();
  _tearDown();
}

QCoro::Task<void> AutomationService::syncActiveWorkflows() {
  QPointer<AutomationService> self(this);
  const quint64 ticket = ++m_ticketsIssued;
  if (m_passRunning) {
    // Served by the first pass that starts after this call.
    while (self && !self->m_destroying && self->m_ticketsFinished < ticket) {
      auto finished = qCoro(self.data(), &AutomationService::_passFinished);
      co_await std::move(finished);
    }
    if (self && !self->m_destroying && self->m_servedError.second)
      std::rethrow_exception(self->m_servedError.second);
    co_return;
  }

  m_passRunning = true;
  std::exception_ptr ownError;
  while (self && !self->m_destroying && self->m_ticketsStarted < self->m_ticketsIssued) {
    const quint64 serving = self->m_ticketsIssued;
    const quint64 firstServed = self->m_ticketsStarted + 1;
    self->m_ticketsStarted = serving;
    std::exception_ptr error;
    try {
      auto pass = self->_rearm();
      co_await std::move(pass);
    } catch (...) {
      error = std::current_exception();
    }
    if (!self || self->m_destroying) co_return;
    if (firstServed <= ticket && ticket <= serving) ownError = error;
    // Waiters with a ticket in [firstServed, serving] were served by this pass.
    self->m_servedError = {firstServed, error};
    self->m_ticketsFinished = serving;
    emit self->_passFinished();
  }
  if (self) self->m_passRunning = false;
  if (ownError) std::rethrow_exception(ownError);
}

void AutomationService::_tearDown() {
  // Each cancellation is complete when it returns: no event of a cancelled
  // watch reaches its handler afterwards.
  m_watches.clear();
  // A poll already under way finishes on its own.
  for (QTimer* timer : std::as_const(m_pollTimers)) {
    timer->stop();
    timer->deleteLater();
  }
  m_pollTimers.clear();
  m_scheduler.cancelAll();
  m_schedules.clear();
}

QCoro::Task<void> AutomationService::_rearm() {
  QPointer<AutomationService> self(this);
  _tearDown();
  if (!claimRunner()) {
    // Another process reacts to the events; arming here too would start two
    // runs for each of them.
    if (!m_toldRunningElsewhere && m_services) {
      m_toldRunningElsewhere = true;
      const QString text = runningElsewhereText(m_runnerElsewhere) + QStringLiteral("; its triggers are armed there.");
      m_services->read(logServiceProvider)->logInfo(kSystemWorkflowId, text);
      if (m_observer) m_observer(kSystemWorkflowId, text, false);
    }
    if (!m_takeOver) {
      m_takeOver = new QTimer(this);
      m_takeOver->setInterval(m_options.takeOverInterval);
      connect(m_takeOver, &QTimer::timeout, this, [this] {
        if (claimRunner()) detach(syncActiveWorkflows(), this);
      });
    }
    m_takeOver->start();
    co_return;
  }

  auto db = m_db;
  auto reading = db->getActiveWorkflows();
  const QList<SavedWorkflow> rows = co_await std::move(reading);
  if (!self || self->m_destroying) co_return;
  if (!self->m_storedHealthRead) {
    // The counts of earlier runs of the automation add up with this one's.
    QList<TriggerHealth> stored;
    try {
      auto readingHealth = db->getTriggerHealth();
      stored = co_await std::move(readingHealth);
    } catch (const std::exception& e) {
      qWarning().noquote() << "The trigger records could not be read:" << errorText(e);
    }
    if (!self || self->m_destroying) co_return;
    if (!self->m_storedHealthRead) {
      self->m_storedHealthRead = true;
      for (const TriggerHealth& row : stored) {
        TriggerHealth kept = row;
        kept.armedAt = QDateTime();  // armed by a process that has ended
        self->m_health.insert(row.triggerKey, kept);
      }
    }
  }
  // Synchronous from here on: no event can reach a trigger before its
  // record is in place.
  const QHash<QString, TriggerHealth> before = std::exchange(self->m_health, {});
  QHash<QString, QString> failures;
  for (const SavedWorkflow& row : rows) {
    // Each workflow arms on its own: one that fails (it does not parse, a
    // password does not decrypt, a watched folder is missing) arms nothing,
    // says why in the run log, and the pass goes on with the others.
    QString failedNode = kSystemNode;
    QString failedKind = QStringLiteral("workflow");
    QStringList armedKeys;
    try {
      auto graph = std::make_shared<const WorkflowGraph>(parseWorkflowJson(row.contentJson, row.isActive));
      for (const auto& [nodeKey, node] : graph->nodes) {
        const QString kind = triggerKind(node.type);
        if (kind.isEmpty()) continue;
        failedNode = node.id;
        failedKind = kind;
        const QString key = row.id + QLatin1Char('_') + node.id;
        self->_armNode(key, graph, node);
        armedKeys.append(key);
        TriggerHealth health = before.value(key);
        const bool wasArmed = health.armedAt.isValid();
        health.triggerKey = key;
        health.workflowId = row.id;
        health.nodeId = node.id;
        health.kind = kind;
        health.workflowName = row.name;
        if (!wasArmed) {
          health.armedAt = self->_now();
          health.lastError.clear();
        }
        self->m_health.insert(key, health);
      }
    } catch (...) {
      self->_disarmWorkflow(row.id);
      for (const QString& key : std::as_const(armedKeys)) self->m_health.remove(key);
      const QString reason = kNotArmedPrefix + currentErrorText();
      const QString key = row.id + QLatin1Char('_') + failedNode;
      TriggerHealth health = before.value(key);
      health.triggerKey = key;
      health.workflowId = row.id;
      health.nodeId = failedNode;
      health.kind = failedKind;
      health.workflowName = row.name;
      health.armedAt = QDateTime();
      health.lastError = reason;
      self->m_health.insert(key, health);
      failures.insert(row.id, reason);
      // Said once, not again by every later pass that finds the same fault.
      if (self->m_reportedFailures.value(row.id) != reason) self->_logError(row.id, failedNode, reason);
    }
  }
  self->m_reportedFailures = failures;
  detach(db->replaceTriggerHealth(self->m_health.values()), self, [](const QString& error) {
    qWarning().noquote() << "The trigger records could not be written:" << error;
  });
  emit self->healthChanged();
}

void AutomationService::_disarmWorkflow(const QString& workflowId) {
  const QString prefix = workflowId + QLatin1Char('_');
  std::erase_if(m_watches, [&](const auto& watch) { return watch.first.startsWith(prefix); });
  m_schedules.removeIf([&](auto schedule) {
    if (!schedule.key().startsWith(prefix)) return false;
    m_scheduler.cancel(schedule.value());
    return true;
  });
  m_pollTimers.removeIf([&](auto poll) {
    if (!poll.key().startsWith(prefix)) return false;
    poll.value()->stop();
    poll.value()->deleteLater();
    return true;
  });
}

void AutomationService::_logError(const QString& workflowId, const QString& nodeId, const QString& text) {
  if (m_services) m_services->read(logServiceProvider)->logError(workflowId, nodeId, text);
  if (m_observer) m_observer(workflowId, LogService::errorLine(nodeId, text), true);
}

QDateTime AutomationService::_now() const {
  return m_options.clock ? m_options.clock->now() : QDateTime::currentDateTime();
}

void AutomationService::_saveHealth(const QString& key) {
  emit healthChanged();
  const auto found = m_health.constFind(key);
  if (found == m_health.constEnd() || !m_runnerLock.isHeld() || !m_db || m_db->isShutDown()) return;
  detach(m_db->saveTriggerHealth(*found), this, [](const QString& error) {
    qWarning().noquote() << "A trigger record could not be written:" << error;
  });
}

void AutomationService::_recordTriggerError(const QString& key, const QString& text) {
  auto found = m_health.find(key);
  if (found == m_health.end() || found->lastError == text) return;
  found->lastError = text;
  _logError(found->workflowId, found->nodeId, text);
  _saveHealth(key);
}

void AutomationService::_clearTriggerError(const QString& key) {
  auto found = m_health.find(key);
  if (found == m_health.end() || found->lastError.isEmpty()) return;
  found->lastError.clear();
  _saveHealth(key);
}

void AutomationService::_armNode(const QString& key, const GraphRef& graph, const WorkflowNode& node) {
  if (node.type == node_types::folderWatcher)
    _armFolderWatcher(key, graph, node);
  else if (node.type == node_types::fileWatcher)
    _armFileWatcher(key, graph, node);
  else if (node.type == node_types::cronTrigger)
    _armSchedule(key, graph, node);
  else if (node.type == node_types::imapTrigger)
    _armMailPoll(key, graph, node);
}

void AutomationService::_armFolderWatcher(const QString& key, const GraphRef& graph, const WorkflowNode& node) {
  const QString path = nodeSetting(node, QStringLiteral("path")).value_or(QString());
  if (path.isEmpty()) throw AppError(QStringLiteral("No folder to watch is set."));
  if (!QFileInfo(path).isDir()) throw AppError(QStringLiteral("The folder '%1' does not exist.").arg(path));
  const QString nodeId = node.id;
  WatchSubscription watch = watchFolderCreations(m_hub, path, [this, key, graph, nodeId](const QString& created) {
    _triggerExecution(key, graph, {{nodeId, created}});
  });
  if (!watch.isActive()) throw AppError(QStringLiteral("The folder '%1' cannot be watched.").arg(path));
  m_watches[key] = std::move(watch);
}

void AutomationService::_armFileWatcher(const QString& key, const GraphRef& graph, const WorkflowNode& node) {
  const QString path = nodeSetting(node, QStringLiteral("path")).value_or(QString());
  if (path.isEmpty()) throw AppError(QStringLiteral("No file to watch is set."));
  const QString folder = QFileInfo(path).path();
  if (!QFileInfo(folder).isDir())
    throw AppError(QStringLiteral("The folder of the file to watch, '%1', does not exist.").arg(folder));
  const QString nodeId = node.id;
  WatchSubscription watch = watchFileChanges(m_hub, path, [this, key, graph, nodeId](const QString& changed) {
    _triggerExecution(key, graph, {{nodeId, changed}});
  });
  if (!watch.isActive()) throw AppError(QStringLiteral("The folder '%1' cannot be watched.").arg(folder));
  m_watches[key] = std::move(watch);
}

void AutomationService::_armSchedule(const QString& key, const GraphRef& graph, const WorkflowNode& node) {
  QString text = kDefaultCron;
  // A null setting is a missing one, as for every other node setting.
  if (node.data.is_object() && node.data.contains("cron") && !node.data["cron"].is_null()) {
    const auto& value = node.data["cron"];
    if (!value.is_string()) throw AppError(QStringLiteral("The schedule is not a text."));
    text = QString::fromStdString(value.get<std::string>());
  }
  std::optional<CronExpression> expression;
  try {
    expression = CronExpression::parse(text);
  } catch (const std::exception& e) {
    throw AppError(QStringLiteral("The schedule '%1' is not a valid cron expression: %2").arg(text, errorText(e)));
  }
  const QString nodeId = node.id;
  if (const auto old = m_schedules.constFind(key); old != m_schedules.constEnd()) m_scheduler.cancel(*old);
  m_schedules.insert(key, m_scheduler.schedule(*expression, [this, key, graph, nodeId] {
    _triggerExecution(key, graph, {{nodeId, kCronStart}});
  }));
}

void AutomationService::_armMailPoll(const QString& key, const GraphRef& graph, const WorkflowNode& node) {
  const std::optional<QString> host = nodeSetting(node, QStringLiteral("host"));
  const std::optional<QString> user = nodeSetting(node, QStringLiteral("user"));
  // Read as the mail nodes read theirs; a failing decryption fails the workflow.
  const QString password = secretSetting(node, m_services, QStringLiteral("password"));
  if (!host || !user || password.isEmpty())
    throw AppError(QStringLiteral("The mail trigger needs a server, a user and a password."));

  ImapAccount account;
  account.host = *host;
  account.port = portSetting(node, QStringLiteral("port"), 993);
  account.user = *user;
  account.password = password;
  account.folder = nodeSetting(node, QStringLiteral("folder")).value_or(QStringLiteral("INBOX"));

  auto* timer = new QTimer(this);
  timer->setInterval(m_options.mailPollInterval);
  // A poll still under way when the next one is due (a slow server) is not
  // joined by a second one: both would start runs for the same unseen mail.
  auto polling = std::make_shared<bool>(false);
  const QString nodeId = node.id;
  connect(timer, &QTimer::timeout, this, [this, account, key, graph, nodeId, polling] {
    if (*polling) return;
    *polling = true;
    detach(_poll(QPointer<AutomationService>(this), account, key, graph, nodeId, polling), this,
           [](const QString&) {});
  });
  if (QTimer* old = m_pollTimers.value(key)) old->deleteLater();
  m_pollTimers.insert(key, timer);
  timer->start();
}

QCoro::Task<void> AutomationService::_poll(QPointer<AutomationService> self, ImapAccount account, QString key,
                                           GraphRef graph, QString nodeId, std::shared_ptr<bool> polling) {
  QList<MailMessage> messages;
  try {
    auto fetching = fetchUnseenMail(account);
    messages = co_await std::move(fetching);
  } catch (const std::exception& e) {
    *polling = false;
    // The next poll tries again; the error is told when it first shows.
    if (self && !self->m_destroying) self->_recordTriggerError(key, kMailCheckPrefix + errorText(e));
    co_return;
  }
  *polling = false;
  if (!self || self->m_destroying) co_return;
  self->_clearTriggerError(key);
  for (const MailMessage& mail : messages) {
    self->_triggerExecution(key, graph,
                            {{nodeId + QStringLiteral("_out_subject"), mail.subject},
                             {nodeId + QStringLiteral("_out_from"), mail.from},
                             {nodeId + QStringLiteral("_out_body"), mail.body}});
  }
}

void AutomationService::_triggerExecution(const QString& key, const GraphRef& graph,
                                          const QHash<QString, QString>& payload) {
  if (auto found = m_health.find(key); found != m_health.end()) {
    found->lastFiredAt = _now();
    _saveHealth(key);
  }
  if (!m_services) return;
  std::shared_ptr<AsyncEntry<LocalAIEngine>> engine;
  try {
    engine = m_services->read(aiEngineProvider);
  } catch (const std::exception& e) {
    _skipRun(key, graph, errorText(e));
    return;
  }
  // Events that wait go first: runs start in the order their events came.
  if (engine->state().hasValue() && m_waiting.empty()) {
    _startRun(key, graph, payload, engine->valueOrNull());
    return;
  }
  if (engine->state().hasError() && m_waiting.empty()) {
    _skipRun(key, graph, engine->state().error());
    return;
  }
  int& waiting = m_waitingPerWorkflow[graph->id];
  if (waiting >= m_options.maxWaitingEventsPerWorkflow) {
    // Told once per wait; the rest are counted and told when the wait ends.
    if (m_overflowPerWorkflow[graph->id]++ == 0) {
      _skipRun(key, graph,
               QStringLiteral("%1 events of this workflow already wait for the language model to load.")
                   .arg(m_options.maxWaitingEventsPerWorkflow));
    }
    return;
  }
  ++waiting;
  m_waiting.push_back(WaitingEvent{key, graph, payload});
  if (!m_draining) {
    m_draining = true;
    detach(_drainWhenLoaded(QPointer<AutomationService>(this)), this);
  }
}

QCoro::Task<void> AutomationService::_drainWhenLoaded(QPointer<AutomationService> self) {
  while (self && !self->m_destroying) {
    auto engine = self->m_services->read(aiEngineProvider);
    if (engine->state().isLoading()) {
      try {
        auto loading = engine->future();
        co_await std::move(loading);
      } catch (const std::exception&) {
      }
      // Read again: the settings may have changed (and the engine with them)
      // while this load ran.
      continue;
    }
    std::deque<WaitingEvent> waiting = std::exchange(self->m_waiting, {});
    const QHash<QString, int> overflow = std::exchange(self->m_overflowPerWorkflow, {});
    self->m_waitingPerWorkflow.clear();
    self->m_draining = false;
    for (const WaitingEvent& event : waiting) {
      if (!self || self->m_destroying) co_return;
      if (engine->state().hasValue())
        self->_startRun(event.key, event.graph, event.payload, engine->valueOrNull());
      else
        self->_skipRun(event.key, event.graph, engine->state().error());
    }
    for (auto it = overflow.constBegin(); self && it != overflow.constEnd(); ++it) {
      if (it.value() <= 1) continue;
      const QString text = kRunSkippedPrefix + QStringLiteral("%1 events in all came while %2 already waited for the "
                                                              "language model to load.")
                                                   .arg(it.value())
                                                   .arg(self->m_options.maxWaitingEventsPerWorkflow);
      self->_logError(it.key(), kSystemNode, text);
    }
    co_return;
  }
}

void AutomationService::_skipRun(const QString& key, const GraphRef& graph, const QString& reason) {
  const QString text = kRunSkippedPrefix + reason;
  QString nodeId = kSystemNode;
  if (auto found = m_health.find(key); found != m_health.end()) {
    found->lastError = text;
    nodeId = found->nodeId;
    _saveHealth(key);
  }
  _logError(graph->id, nodeId, text);
}

void AutomationService::_startRun(const QString& key, const GraphRef& graph, const QHash<QString, QString>& payload,
                                  std::shared_ptr<LocalAIEngine> aiEngine) {
  QString triggerNodeId;
  if (auto found = m_health.find(key); found != m_health.end()) {
    triggerNodeId = found->nodeId;
    ++found->runsStarted;
    if (found->lastError.startsWith(kRunSkippedPrefix)) found->lastError.clear();
    _saveHealth(key);
  }
  const std::shared_ptr<LogService> log = m_services->read(logServiceProvider);
  const QPointer<AutomationService> self(this);
  const QString workflowId = graph->id;
  const RunLineObserver lines = m_observer;
  RunObserver watchers;
  watchers.onNodeError = [self, workflowId, lines](const QString& nodeId, const QString& errorText) {
    if (self) emit self->nodeFailed(nodeId, errorText);
    if (lines) lines(workflowId, LogService::errorLine(nodeId, errorText), true);
  };
  watchers.onLog = [workflowId, lines](const QString& message, bool isError) {
    if (lines) lines(workflowId, message, isError);
  };
  auto engine = std::make_shared<ExecutionEngine>(
      *graph, RunOptions{.aiEngine = std::move(aiEngine),
                         .services = m_services,
                         .triggerPayload = payload,
                         .observer = logAndRecordRun(log,
                                                     RunRecordStart{.graph = *graph,
                                                                    .triggerNodeId = triggerNodeId,
                                                                    .triggerPayload = payload},
                                                     true, std::move(watchers))});
  emit runStarted(workflowId);
  detach(engine->execute(), this);
}

QStringList AutomationService::armedWatchKeys() const {
  QStringList keys;
  for (const auto& [key, watch] : m_watches) keys.append(key);
  return keys;
}

QStringList AutomationService::armedScheduleKeys() const { return m_schedules.keys(); }

QStringList AutomationService::armedMailKeys() const { return m_pollTimers.keys(); }

}  // namespace vantrell
