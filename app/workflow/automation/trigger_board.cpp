/*
 * Keeps a sorted list of trigger records up to date and emits changed() when it is replaced.
 * refresh() picks the source: the service's live rows, taken at once, or the stored rows, fetched
 * by the detached readStored() while a timer repeats the call. Both ways end in setRows().
 * m_elsewhere is settled before either starts, and readStored() checks it again after its wait to
 * drop a result that has been overtaken.
 */
#include "trigger_board.h"

#include "automation_service.h"

#include "core/app_error.h"
#include "core/detach.h"
#include "platform/runner_lock.h"
#include "storage/app_database.h"

#include <algorithm>

namespace vantrell {

TriggerBoard::TriggerBoard(std::shared_ptr<AutomationService> service, std::shared_ptr<AppDatabase> db,
                           QObject* parent, int storedReadIntervalMs)
    : QObject(parent), m_service(std::move(service)), m_db(std::move(db)) {
  m_storedReads.setInterval(storedReadIntervalMs);
  connect(&m_storedReads, &QTimer::timeout, this, &TriggerBoard::refresh);
  if (m_service) connect(m_service.get(), &AutomationService::healthChanged, this, &TriggerBoard::refresh);
  refresh();
}

TriggerBoard::~TriggerBoard() = default;

QString TriggerBoard::elsewhereText(pid_t pid) {
  return QStringLiteral("Triggers are armed in another process (pid %1); shown as it last stored them.").arg(pid);
}

QString TriggerBoard::workflowLabel(const TriggerHealth& row) {
  return row.workflowName.isEmpty() ? row.workflowId : row.workflowName;
}

void TriggerBoard::refresh() {
  // Stays 0 when our service holds the lock and also when no holder is found; both cases show the
  // service's own rows.
  pid_t elsewhere = 0;
  if (m_service && !m_service->holdsRunnerLock()) {
    elsewhere = m_service->runnerElsewhere();
    // The service only learns of another runner on its first pass; the lock
    // file tells at once.
    if (elsewhere == 0 && m_db) elsewhere = RunnerLock::holder(AutomationService::lockPathFor(m_db->path())).value_or(0);
  }
  const bool changedSide = elsewhere != m_elsewhere;
  m_elsewhere = elsewhere;
  if (elsewhere != 0 || !m_service) {
    if (!m_storedReads.isActive()) m_storedReads.start();
    // Rows from the previous side must not stand under the new pid while the first read is
    // pending.
    if (changedSide) m_rows.clear();
    // One read at a time: a timer tick during a slow read starts no second one. The flag is set
    // first because the coroutine starts running as soon as it is called.
    if (!m_reading && m_db) {
      m_reading = true;
      detach(readStored(this, m_db), this);
    }
    if (changedSide) emit changed();
    return;
  }
  m_storedReads.stop();
  m_readError.clear();
  setRows(m_service->triggerHealth());
}

QCoro::Task<void> TriggerBoard::readStored(QPointer<TriggerBoard> self, std::shared_ptr<AppDatabase> db) {
  QList<TriggerHealth> rows;
  QString error;
  try {
    auto reading = db->getTriggerHealth();
    rows = co_await std::move(reading);
  } catch (const std::exception& e) {
    // The rows stay empty here, so a failed read shows an error and no old records.
    error = errorText(e);
  }
  if (!self) co_return;
  self->m_reading = false;
  // Our own service took over while the read was under way.
  if (self->m_elsewhere == 0 && self->m_service) co_return;
  // Empty after a good read, which clears an earlier error.
  self->m_readError = error;
  self->setRows(std::move(rows));
}

void TriggerBoard::setRows(QList<TriggerHealth> rows) {
  std::sort(rows.begin(), rows.end(), [](const TriggerHealth& a, const TriggerHealth& b) {
    // Labels differing only in case count as equal, so rows of "Mail" and "mail" are ordered
    // together by node id.
    const int byWorkflow = QString::compare(workflowLabel(a), workflowLabel(b), Qt::CaseInsensitive);
    if (byWorkflow != 0) return byWorkflow < 0;
    return a.nodeId < b.nodeId;
  });
  m_rows = std::move(rows);
  emit changed();
}

}  // namespace vantrell
