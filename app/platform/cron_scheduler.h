#pragma once

#include "cron_expression.h"

#include <QDateTime>
#include <QMap>

#include <functional>
#include <memory>

namespace vantrell {

class SchedulerClock;

// Runs tasks at the local times their cron expressions match. Wakes at the
// start of each minute (each second while a task has a seconds field) and
// only while it has tasks. At each wake-up it looks at the minute (second)
// it woke into and runs each matching task once for it: times missed while
// the machine slept or the clock jumped ahead are not made up, so a jump
// never fires a burst.
class CronScheduler {
 public:
  using TaskId = quint64;

  // Without a clock the system clock is used.
  explicit CronScheduler(std::shared_ptr<SchedulerClock> clock = {});
  ~CronScheduler();
  CronScheduler(const CronScheduler&) = delete;
  CronScheduler& operator=(const CronScheduler&) = delete;

  TaskId schedule(CronExpression expression, std::function<void()> task);
  void cancel(TaskId id);
  void cancelAll();

 private:
  struct Task {
    CronExpression expression;
    std::function<void()> run;
    QDateTime lastSlot;  // the minute or second it last ran for
  };

  void wake();
  void planNextWake();
  bool needsSeconds() const;

  std::shared_ptr<SchedulerClock> m_clock;
  QMap<TaskId, Task> m_tasks;  // ordered: tasks due together run in the order scheduled
  TaskId m_nextId = 0;
  bool m_planned = false;         // a wake-up is pending
  bool m_plannedSeconds = false;  // ... at the next second rather than minute
};

}  // namespace vantrell
