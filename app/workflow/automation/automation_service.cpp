/*
 * Keeps the triggers of active workflows armed and turns their events into runs. A pass, rearm(),
 * disarms everything, claims the lock file beside the store, then reads the workflows and arms
 * their trigger nodes; without the lock it arms nothing and keeps trying to take over. A fired
 * trigger goes through triggerExecution() to m_waitingRuns, which calls back into startRun() or
 * skipRun(). m_health holds the trigger records by key and is written to the store.
 * syncActiveWorkflows() lets one pass run at a time, and the coroutines check after each wait that
 * the service still exists.
 */
#include "automation_service.h"

#include "workflow/engine/execution_engine.h"
#include "workflow/graph/workflow_json.h"
#include "workflow/runlog/log_service.h"
#include "workflow/runlog/run_log_observer.h"
#include "workflow/runlog/runlog_providers.h"

#include "ai/local_ai_engine.h"
#include "core/app_error.h"
#include "core/detach.h"
#include "core/service_container.h"
#include "platform/scheduler_clock.h"
#include "storage/app_database.h"
#include "storage/storage_providers.h"

#include <QTimer>
#include <QtDebug>

#include <qcoro/qcorosignal.h>

namespace vantrell {
namespace {

// Stands in as the node id for errors that belong to no known node, such as a workflow that does
// not parse.
const QString kSystemNode = QStringLiteral("SYSTEM");

}  // namespace

// The later initialisers read m_options, since the options parameter has been moved from;
// m_options must therefore be declared before m_arming and m_waitingRuns. The hooks that test
// m_destroying do nothing once destruction has begun.
AutomationService::AutomationService(std::shared_ptr<AppDatabase> db, ServiceContainer* services, Options options)
    : m_db(std::move(db)),
      m_services(services),
      m_options(std::move(options)),
      m_arming(services, m_options.clock, m_options.mailPollInterval,
               TriggerArming::Hooks{
                   .fire = [this](const QString& key, const GraphRef& graph,
                                  const QHash<QString, QString>& payload) { triggerExecution(key, graph, payload); },
                   // The next poll tries again; the error is told when it first shows.
                   .mailCheckFailed = [this](const QString& key, const QString& text) {
                     if (!m_destroying) recordTriggerError(key, kMailCheckPrefix + text);
                   },
                   .mailCheckAnswered = [this](const QString& key) {
                     if (!m_destroying) clearTriggerError(key);
                   }}),
      m_waitingRuns(services, m_options.maxWaitingEventsPerWorkflow,
                    WaitingRuns::Hooks{
                        .start = [this](const QString& key, const GraphRef& graph,
                                        const QHash<QString, QString>& payload, std::shared_ptr<LocalAIEngine> engine) {
                          if (!m_destroying) startRun(key, graph, payload, std::move(engine));
                        },
                        .skip = [this](const QString& key, const GraphRef& graph, const QString& reason) {
                          if (!m_destroying) skipRun(key, graph, reason);
                        },
                        .tellOverflow = [this](const QString& workflowId, const QString& text) {
                          if (!m_destroying) logError(workflowId, kSystemNode, kRunSkippedPrefix + text);
                        }}) {
  setObjectName(QStringLiteral("AutomationService"));
}

// The lock belongs to the store, not the program: "a.db" gives "a.db.automation.lock", so
// processes on different stores do not block each other.
QString AutomationService::lockPathFor(const QString& storePath) { return storePath + QStringLiteral(".automation.lock"); }

QString AutomationService::runningElsewhereText(pid_t pid) {
  return pid > 0 ? QStringLiteral("Automation is already running in process %1").arg(pid)
                 : QStringLiteral("Automation is already running in another process");
}

// True means that this process holds the lock at the store's present path; calling it again while
// that is so changes nothing. On failure it notes the holder's process id for the message.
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
    // Lets the message be logged again if the lock is lost later.
    m_toldRunningElsewhere = false;
    // Two timers take turns: m_takeOver tries for the lock while another process has it, and
    // m_lockCheck watches the lock file while this one does.
    if (m_takeOver) m_takeOver->stop();
    if (!m_lockCheck) {
      m_lockCheck = new QTimer(this);
      m_lockCheck->setInterval(m_options.takeOverInterval);
      connect(m_lockCheck, &QTimer::timeout, this, &AutomationService::checkRunnerLock);
    }
    m_lockCheck->start();
    return true;
  }
  m_runnerElsewhere = claim.heldBy;
  if (m_lockCheck) m_lockCheck->stop();
  return false;
}

void AutomationService::checkRunnerLock() {
  // There is nothing to do without a lock, or while the lock file is still the one at the path.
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
  // Set before the signal, because a woken waiter tests it. A QPointer turns null only in the
  // QObject destructor, so until then this flag is what keeps coroutines off the members.
  m_destroying = true;
  // Callers waiting for a pass must not wait for ever on a service that is gone.
  emit passFinished();
  tearDown();
}

// Returns once a pass that began after the call has ended, and throws that pass's error. Calls
// made during a pass share the next one: while a pass serves ticket 1, two calls take tickets 2
// and 3; the next pass then has firstServed 2 and serving 3, and its end releases both.
QCoro::Task<void> AutomationService::syncActiveWorkflows() {
  QPointer<AutomationService> self(this);
  const quint64 ticket = ++m_ticketsIssued;
  if (m_passRunning) {
    // Served by the first pass that starts after this call.
    while (self && !self->m_destroying && self->m_ticketsFinished < ticket) {
      auto finished = qCoro(self.data(), &AutomationService::passFinished);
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
      auto pass = self->rearm();
      co_await std::move(pass);
    } catch (...) {
      error = std::current_exception();
    }
    if (!self || self->m_destroying) co_return;
    // The loop may go on to serve later callers, but this call reports only the pass that covered
    // its own ticket. If ticket 1 went well and the pass for 2 and 3 fails, call 1 does not throw.
    if (firstServed <= ticket && ticket <= serving) ownError = error;
    // Waiters with a ticket in [firstServed, serving] were served by this pass.
    self->m_servedError = {firstServed, error};
    // Both this and m_servedError must be set before the signal, since the waiters read them when
    // they wake.
    self->m_ticketsFinished = serving;
    emit self->passFinished();
  }
  // Cleared before the rethrow; otherwise a failed pass would leave later calls waiting for a pass
  // that never starts.
  if (self) self->m_passRunning = false;
  if (ownError) std::rethrow_exception(ownError);
}

// Leaves m_health alone, so that the next pass can carry the counts over.
void AutomationService::tearDown() { m_arming.disarmAll(); }

// Nothing is armed from the disarm at the top until arm() below. If the workflows cannot be read,
// the exception leaves here with everything disarmed and reaches the callers of
// syncActiveWorkflows().
QCoro::Task<void> AutomationService::rearm() {
  QPointer<AutomationService> self(this);
  tearDown();
  if (!claimRunner()) {
    // Another process reacts to the events; arming here too would start two
    // runs for each of them.
    if (!m_toldRunningElsewhere && m_services) {
      // Stays set until claimRunner() gets the lock, so repeated passes in a waiting process log
      // this once.
      m_toldRunningElsewhere = true;
      const QString text = runningElsewhereText(m_runnerElsewhere) + QStringLiteral("; its triggers are armed there.");
      m_services->read(logServiceProvider)->logInfo(kSystemWorkflowId, text);
      if (m_observer) m_observer(kSystemWorkflowId, text, false);
    }
    if (!m_takeOver) {
      m_takeOver = new QTimer(this);
      m_takeOver->setInterval(m_options.takeOverInterval);
      connect(m_takeOver, &QTimer::timeout, this, [this] {
        // A successful claim stops this timer itself, and the pass started here then finds the
        // lock already held.
        if (claimRunner()) detach(syncActiveWorkflows(), this);
      });
    }
    m_takeOver->start();
    co_return;
  }

  // The local copy keeps the database alive across the waits, even if the service goes meanwhile.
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
      // A failed read does not stop the arming; the pass goes on without the stored counts.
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
        const QString kind = TriggerArming::kindOf(node.type);
        if (kind.isEmpty()) continue;
        // Noted before arm(), so that the catch block can name the node that threw. If parsing
        // throws, the names are still SYSTEM and "workflow".
        failedNode = node.id;
        failedKind = kind;
        // Workflow "wf1" with node "n2" gives "wf1_n2". The same key finds the trigger's record in
        // m_health and in the store, so another format would cut it off from its earlier counts.
        const QString key = row.id + QLatin1Char('_') + node.id;
        self->m_arming.arm(key, graph, node);
        armedKeys.append(key);
        TriggerHealth health = before.value(key);
        const bool wasArmed = health.armedAt.isValid();
        health.triggerKey = key;
        health.workflowId = row.id;
        health.nodeId = node.id;
        health.kind = kind;
        health.workflowName = row.name;
        // A trigger that was armed before this pass keeps its time and its last error. Stored
        // records and failed ones have no valid armedAt, so they count as newly armed and start
        // with a clean error.
        if (!wasArmed) {
          health.armedAt = self->now();
          health.lastError.clear();
        }
        self->m_health.insert(key, health);
      }
    } catch (...) {
      // A workflow arms wholly or not at all. If nodes A and B are armed and C throws, A and B are
      // disarmed and lose their records, and only C's remains, with its old counts, no armedAt and
      // the reason.
      self->m_arming.disarmWorkflow(row.id);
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
      if (self->m_reportedFailures.value(row.id) != reason) self->logError(row.id, failedNode, reason);
    }
  }
  // Replaced, not merged: a workflow that arms in this pass drops out, so the same fault is
  // reported again if it comes back later.
  self->m_reportedFailures = failures;
  detach(db->replaceTriggerHealth(self->m_health.values()), self, [](const QString& error) {
    qWarning().noquote() << "The trigger records could not be written:" << error;
  });
  emit self->healthChanged();
}

void AutomationService::logError(const QString& workflowId, const QString& nodeId, const QString& text) {
  if (m_services) m_services->read(logServiceProvider)->logError(workflowId, nodeId, text);
  if (m_observer) m_observer(workflowId, LogService::errorLine(nodeId, text), true);
}

// The same clock that m_arming was given, if there is one, so that record times agree with the
// triggers' time.
QDateTime AutomationService::now() const {
  return m_options.clock ? m_options.clock->now() : QDateTime::currentDateTime();
}

// The signal goes out in any case, but only the holder of the lock writes, so a process that has
// lost it does not overwrite the records of the new runner.
void AutomationService::saveHealth(const QString& key) {
  emit healthChanged();
  const auto found = m_health.constFind(key);
  if (found == m_health.constEnd() || !m_runnerLock.isHeld() || !m_db || m_db->isShutDown()) return;
  detach(m_db->saveTriggerHealth(*found), this, [](const QString& error) {
    qWarning().noquote() << "A trigger record could not be written:" << error;
  });
}

void AutomationService::recordTriggerError(const QString& key, const QString& text) {
  auto found = m_health.find(key);
  // A poll that keeps failing with the same text is logged once. Another text, or the same one
  // after clearTriggerError(), is logged again.
  if (found == m_health.end() || found->lastError == text) return;
  found->lastError = text;
  logError(found->workflowId, found->nodeId, text);
  saveHealth(key);
}

void AutomationService::clearTriggerError(const QString& key) {
  auto found = m_health.find(key);
  // Successful polls mostly find no error and return here, without a signal or a write to the
  // store.
  if (found == m_health.end() || found->lastError.isEmpty()) return;
  found->lastError.clear();
  saveHealth(key);
}

void AutomationService::triggerExecution(const QString& key, const GraphRef& graph,
                                          const QHash<QString, QString>& payload) {
  if (auto found = m_health.find(key); found != m_health.end()) {
    // Marks the event, not the run: the time is set even if the run is skipped later, while
    // runsStarted grows only in startRun().
    found->lastFiredAt = now();
    saveHealth(key);
  }
  if (!m_services) return;
  m_waitingRuns.offer(key, graph, payload);
}

void AutomationService::skipRun(const QString& key, const GraphRef& graph, const QString& reason) {
  const QString text = kRunSkippedPrefix + reason;
  QString nodeId = kSystemNode;
  // A later pass may have dropped the trigger while its event waited. The skip is then still
  // logged, under SYSTEM.
  if (auto found = m_health.find(key); found != m_health.end()) {
    found->lastError = text;
    nodeId = found->nodeId;
    saveHealth(key);
  }
  logError(graph->id, nodeId, text);
}

// Needs m_services, which triggerExecution() has checked before it offers the event. The graph is
// the one the trigger was armed with.
void AutomationService::startRun(const QString& key, const GraphRef& graph, const QHash<QString, QString>& payload,
                                  std::shared_ptr<LocalAIEngine> aiEngine) {
  QString triggerNodeId;
  if (auto found = m_health.find(key); found != m_health.end()) {
    triggerNodeId = found->nodeId;
    ++found->runsStarted;
    // Only a skipped run's message is outdated by a new start; a failed mail check stays until a
    // poll is answered.
    if (found->lastError.startsWith(kRunSkippedPrefix)) found->lastError.clear();
    saveHealth(key);
  }
  const std::shared_ptr<LogService> log = m_services->read(logServiceProvider);
  const QPointer<AutomationService> self(this);
  const QString workflowId = graph->id;
  const RunLineObserver lines = m_observer;
  RunObserver watchers;
  // The callbacks hold copies and a QPointer, so they can outlive the service: the observer still
  // gets its lines, and only the signal is left out.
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
  // Sent before execute() is called, so listeners know of the run before nodeFailed can come from
  // it.
  emit runStarted(workflowId);
  detach(engine->execute(), this);
}

}  // namespace vantrell
