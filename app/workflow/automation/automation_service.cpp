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
#include "storage/app_database.h"
#include "storage/storage_providers.h"

#include <QFileInfo>
#include <QTimer>

#include <qcoro/qcorosignal.h>

namespace vantrell {
namespace {

const QString kDefaultCron = QStringLiteral("0 * * * *");
const QString kCronStart = QStringLiteral("CRON_START");

}  // namespace

AutomationService::AutomationService(std::shared_ptr<AppDatabase> db, ServiceContainer* services, Options options)
    : m_db(std::move(db)), m_services(services), m_options(std::move(options)), m_scheduler(m_options.clock) {
  setObjectName(QStringLiteral("AutomationService"));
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
  auto db = m_db;
  auto reading = db->getActiveWorkflows();
  const QList<SavedWorkflow> rows = co_await std::move(reading);
  if (!self || self->m_destroying) co_return;
  for (const SavedWorkflow& row : rows) {
    // Each workflow arms on its own: one that fails (it does not parse, a
    // password does not decrypt) arms nothing, says why in the run log, and
    // the pass goes on with the others.
    QString failedNode = QStringLiteral("SYSTEM");
    try {
      auto graph = std::make_shared<const WorkflowGraph>(parseWorkflowJson(row.contentJson, row.isActive));
      for (const auto& [nodeKey, node] : graph->nodes) {
        failedNode = node.id;
        self->_armNode(row.id + QLatin1Char('_') + node.id, graph, node);
      }
    } catch (...) {
      self->_disarmWorkflow(row.id);
      self->_reportArmingFailure(row.id, failedNode, currentErrorText());
    }
  }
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

void AutomationService::_reportArmingFailure(const QString& workflowId, const QString& nodeId, const QString& reason) {
  const QString text = kNotArmedPrefix + reason;
  if (m_services) m_services->read(logServiceProvider)->logError(workflowId, nodeId, text);
  if (m_observer) m_observer(workflowId, LogService::errorLine(nodeId, text), true);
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
  if (path.isEmpty() || !QFileInfo(path).isDir()) return;
  const QString nodeId = node.id;
  WatchSubscription watch = watchFolderCreations(m_hub, path, [this, graph, nodeId](const QString& created) {
    _triggerExecution(*graph, {{nodeId, created}});
  });
  if (watch.isActive()) m_watches[key] = std::move(watch);
}

void AutomationService::_armFileWatcher(const QString& key, const GraphRef& graph, const WorkflowNode& node) {
  const QString path = nodeSetting(node, QStringLiteral("path")).value_or(QString());
  if (path.isEmpty() || !QFileInfo(QFileInfo(path).path()).isDir()) return;
  const QString nodeId = node.id;
  WatchSubscription watch = watchFileChanges(m_hub, path, [this, graph, nodeId](const QString& changed) {
    _triggerExecution(*graph, {{nodeId, changed}});
  });
  if (watch.isActive()) m_watches[key] = std::move(watch);
}

void AutomationService::_armSchedule(const QString& key, const GraphRef& graph, const WorkflowNode& node) {
  QString text = kDefaultCron;
  if (node.data.is_object() && node.data.contains("cron")) {
    const auto& value = node.data["cron"];
    if (!value.is_string()) return;  // not a text: nothing armed, nothing said
    text = QString::fromStdString(value.get<std::string>());
  }
  std::optional<CronExpression> expression;
  try {
    expression = CronExpression::parse(text);
  } catch (const std::exception&) {
    return;
  }
  const QString nodeId = node.id;
  if (const auto old = m_schedules.constFind(key); old != m_schedules.constEnd()) m_scheduler.cancel(*old);
  m_schedules.insert(key, m_scheduler.schedule(*expression, [this, graph, nodeId] {
    _triggerExecution(*graph, {{nodeId, kCronStart}});
  }));
}

void AutomationService::_armMailPoll(const QString& key, const GraphRef& graph, const WorkflowNode& node) {
  const std::optional<QString> host = nodeSetting(node, QStringLiteral("host"));
  const std::optional<QString> user = nodeSetting(node, QStringLiteral("user"));
  // Read as the mail nodes read theirs; a failing decryption fails the workflow.
  const QString password = secretSetting(node, m_services, QStringLiteral("password"));
  if (!host || !user || password.isEmpty()) return;

  ImapAccount account;
  account.host = *host;
  account.port = portSetting(node, QStringLiteral("port"), 993);
  account.user = *user;
  account.password = password;
  account.folder = nodeSetting(node, QStringLiteral("folder")).value_or(QStringLiteral("INBOX"));

  auto* timer = new QTimer(this);
  timer->setInterval(m_options.mailPollInterval);
  const QString nodeId = node.id;
  // A poll still under way when the next one is due (a slow server) is not
  // joined by a second one: both would start runs for the same unseen mail.
  auto polling = std::make_shared<bool>(false);
  connect(timer, &QTimer::timeout, this, [this, account, graph, nodeId, polling] {
    if (*polling) return;
    *polling = true;
    detach(_poll(QPointer<AutomationService>(this), account, graph, nodeId, polling), this, [](const QString&) {});
  });
  if (QTimer* old = m_pollTimers.value(key)) old->deleteLater();
  m_pollTimers.insert(key, timer);
  timer->start();
}

QCoro::Task<void> AutomationService::_poll(QPointer<AutomationService> self, ImapAccount account, GraphRef graph,
                                           QString nodeId, std::shared_ptr<bool> polling) {
  QList<MailMessage> messages;
  try {
    auto fetching = fetchUnseenMail(account);
    messages = co_await std::move(fetching);
  } catch (const std::exception&) {
    *polling = false;
    co_return;  // swallowed: the next poll tries again
  }
  *polling = false;
  if (!self || self->m_destroying) co_return;
  for (const MailMessage& mail : messages) {
    self->_triggerExecution(*graph, {{nodeId + QStringLiteral("_out_subject"), mail.subject},
                                     {nodeId + QStringLiteral("_out_from"), mail.from},
                                     {nodeId + QStringLiteral("_out_body"), mail.body}});
  }
}

void AutomationService::_triggerExecution(const WorkflowGraph& graph, const QHash<QString, QString>& payload) {
  if (!m_services) return;
  // Only an engine that is loaded now: a trigger never waits for a model.
  const std::shared_ptr<LocalAIEngine> aiEngine = m_services->read(aiEngineProvider)->valueOrNull();
  if (!aiEngine) return;

  const std::shared_ptr<LogService> log = m_services->read(logServiceProvider);
  const QPointer<AutomationService> self(this);
  const QString workflowId = graph.id;
  const RunLineObserver lines = m_observer;
  RunObserver watchers;
  watchers.onNodeError = [self, workflowId, lines](const QString& nodeId, const QString& errorText) {
    if (self) emit self->nodeFailed(nodeId);
    if (lines) lines(workflowId, LogService::errorLine(nodeId, errorText), true);
  };
  watchers.onLog = [workflowId, lines](const QString& message, bool isError) {
    if (lines) lines(workflowId, message, isError);
  };
  auto engine = std::make_shared<ExecutionEngine>(
      graph, RunOptions{.aiEngine = aiEngine,
                        .services = m_services,
                        .triggerPayload = payload,
                        .observer = logRunTo(log, workflowId, true, std::move(watchers))});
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
