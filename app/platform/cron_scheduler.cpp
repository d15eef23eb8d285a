#include "cron_scheduler.h"

#include "scheduler_clock.h"
#include "system_scheduler_clock.h"

namespace vantrell {
namespace {

QDateTime truncated(const QDateTime& t, bool toSecond) {
  const QTime time = t.time();
  return QDateTime(t.date(), QTime(time.hour(), time.minute(), toSecond ? time.second() : 0), t.timeSpec());
}

}  // namespace

CronScheduler::CronScheduler(std::shared_ptr<SchedulerClock> clock)
    : m_clock(clock ? std::move(clock) : std::make_shared<SystemSchedulerClock>()) {}

CronScheduler::~CronScheduler() { m_clock->cancelWake(); }

CronScheduler::TaskId CronScheduler::schedule(CronExpression expression, std::function<void()> task) {
  const TaskId id = ++m_nextId;
  // A wake-up already planned at the right pace serves the new task as well
  // (arming hundreds of schedules then sets the timer once).
  const bool replan = !m_planned || (expression.hasSeconds() && !m_plannedSeconds);
  m_tasks.insert(id, Task{std::move(expression), std::move(task), {}});
  if (replan) planNextWake();
  return id;
}

void CronScheduler::cancel(TaskId id) {
  m_tasks.remove(id);
  planNextWake();
}

void CronScheduler::cancelAll() {
  m_tasks.clear();
  planNextWake();
}

bool CronScheduler::needsSeconds() const {
  for (const Task& t : m_tasks)
    if (t.expression.hasSeconds()) return true;
  return false;
}

// Next start of a minute (second); nothing at all without tasks.
void CronScheduler::planNextWake() {
  if (m_tasks.isEmpty()) {
    m_clock->cancelWake();
    m_planned = false;
    return;
  }
  const bool seconds = needsSeconds();
  const QDateTime next = truncated(m_clock->now(), seconds).addSecs(seconds ? 1 : 60);
  m_planned = true;
  m_plannedSeconds = seconds;
  m_clock->wakeAt(next, [this] {
    m_planned = false;
    wake();
  });
}

void CronScheduler::wake() {
  const QDateTime now = m_clock->now();
  // Ids first: a task may cancel tasks (its own included) or add new ones.
  const QList<TaskId> ids = m_tasks.keys();
  for (TaskId id : ids) {
    auto it = m_tasks.find(id);
    if (it == m_tasks.end()) continue;
    // A timer that fires a little early wakes into the minute already
    // served; the slot check keeps it from running twice.
    const QDateTime slot = truncated(now, it->expression.hasSeconds());
    if (slot == it->lastSlot || !it->expression.matches(now)) continue;
    it->lastSlot = slot;
    const std::function<void()> run = it->run;
    run();
  }
  planNextWake();
}

}  // namespace vantrell
