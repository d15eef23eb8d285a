#include "trigger_arming.h"

#include "workflow/graph/node_types.h"
#include "workflow/nodes/connector_support.h"

#include "core/app_error.h"
#include "core/detach.h"
#include "platform/path_watch.h"

#include <QFileInfo>
#include <QTimer>

namespace vantrell {
namespace {

const QString kDefaultCron = QStringLiteral("0 * * * *");
const QString kCronStart = QStringLiteral("CRON_START");

}  // namespace

TriggerArming::TriggerArming(ServiceContainer* services, std::shared_ptr<SchedulerClock> clock,
                             std::chrono::milliseconds mailPollInterval, Hooks hooks, QObject* parent)
    : QObject(parent),
      m_services(services),
      m_mailPollInterval(mailPollInterval),
      m_hooks(std::move(hooks)),
      m_scheduler(std::move(clock)) {}

TriggerArming::~TriggerArming() { disarmAll(); }

QString TriggerArming::kindOf(const QString& nodeType) {
  if (nodeType == node_types::folderWatcher) return QStringLiteral("folder");
  if (nodeType == node_types::fileWatcher) return QStringLiteral("file");
  if (nodeType == node_types::cronTrigger) return QStringLiteral("schedule");
  if (nodeType == node_types::imapTrigger) return QStringLiteral("mail");
  return QString();
}

void TriggerArming::arm(const QString& key, const GraphRef& graph, const WorkflowNode& node) {
  if (node.type == node_types::folderWatcher)
    armFolderWatcher(key, graph, node);
  else if (node.type == node_types::fileWatcher)
    armFileWatcher(key, graph, node);
  else if (node.type == node_types::cronTrigger)
    armSchedule(key, graph, node);
  else if (node.type == node_types::imapTrigger)
    armMailPoll(key, graph, node);
}

void TriggerArming::disarmWorkflow(const QString& workflowId) {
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

void TriggerArming::disarmAll() {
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

QStringList TriggerArming::watchKeys() const {
  QStringList keys;
  for (const auto& [key, watch] : m_watches) keys.append(key);
  return keys;
}

void TriggerArming::armFolderWatcher(const QString& key, const GraphRef& graph, const WorkflowNode& node) {
  const QString path = nodeSetting(node, QStringLiteral("path")).value_or(QString());
  if (path.isEmpty()) throw AppError(QStringLiteral("No folder to watch is set."));
  if (!QFileInfo(path).isDir()) throw AppError(QStringLiteral("The folder '%1' does not exist.").arg(path));
  const QString nodeId = node.id;
  WatchSubscription watch = watchFolderCreations(m_hub, path, [this, key, graph, nodeId](const QString& created) {
    m_hooks.fire(key, graph, {{nodeId, created}});
  });
  if (!watch.isActive()) throw AppError(QStringLiteral("The folder '%1' cannot be watched.").arg(path));
  m_watches[key] = std::move(watch);
}

void TriggerArming::armFileWatcher(const QString& key, const GraphRef& graph, const WorkflowNode& node) {
  const QString path = nodeSetting(node, QStringLiteral("path")).value_or(QString());
  if (path.isEmpty()) throw AppError(QStringLiteral("No file to watch is set."));
  const QString folder = QFileInfo(path).path();
  if (!QFileInfo(folder).isDir())
    throw AppError(QStringLiteral("The folder of the file to watch, '%1', does not exist.").arg(folder));
  const QString nodeId = node.id;
  WatchSubscription watch = watchFileChanges(m_hub, path, [this, key, graph, nodeId](const QString& changed) {
    m_hooks.fire(key, graph, {{nodeId, changed}});
  });
  if (!watch.isActive()) throw AppError(QStringLiteral("The folder '%1' cannot be watched.").arg(folder));
  m_watches[key] = std::move(watch);
}

void TriggerArming::armSchedule(const QString& key, const GraphRef& graph, const WorkflowNode& node) {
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
    m_hooks.fire(key, graph, {{nodeId, kCronStart}});
  }));
}

void TriggerArming::armMailPoll(const QString& key, const GraphRef& graph, const WorkflowNode& node) {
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
  timer->setInterval(m_mailPollInterval);
  // A poll still under way when the next one is due (a slow server) is not
  // joined by a second one: both would start runs for the same unseen mail.
  auto polling = std::make_shared<bool>(false);
  const QString nodeId = node.id;
  connect(timer, &QTimer::timeout, this, [this, account, key, graph, nodeId, polling] {
    if (*polling) return;
    *polling = true;
    detach(poll(QPointer<TriggerArming>(this), account, key, graph, nodeId, polling), this, [](const QString&) {});
  });
  if (QTimer* old = m_pollTimers.value(key)) old->deleteLater();
  m_pollTimers.insert(key, timer);
  timer->start();
}

QCoro::Task<void> TriggerArming::poll(QPointer<TriggerArming> self, ImapAccount account, QString key,
                                      GraphRef graph, QString nodeId, std::shared_ptr<bool> polling) {
  QList<MailMessage> messages;
  try {
    auto fetching = fetchUnseenMail(account);
    messages = co_await std::move(fetching);
  } catch (const std::exception& e) {
    *polling = false;
    if (self) self->m_hooks.mailCheckFailed(key, errorText(e));
    co_return;
  }
  *polling = false;
  if (!self) co_return;
  self->m_hooks.mailCheckAnswered(key);
  for (const MailMessage& mail : messages) {
    if (!self) co_return;
    self->m_hooks.fire(key, graph,
                       {{nodeId + QStringLiteral("_out_subject"), mail.subject},
                        {nodeId + QStringLiteral("_out_from"), mail.from},
                        {nodeId + QStringLiteral("_out_body"), mail.body}});
  }
}

}  // namespace vantrell
