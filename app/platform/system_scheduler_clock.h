#pragma once

#include "scheduler_clock.h"

#include <QTimer>

namespace vantrell {

// The real clock: one precise single-shot timer for the next wake-up. The
// timer runs on the monotonic clock; when the wall clock jumps meanwhile, the
// scheduler notices at the wake-up and only looks at the time it wakes into.
class SystemSchedulerClock : public SchedulerClock {
 public:
  SystemSchedulerClock();
  QDateTime now() const override;
  void wakeAt(const QDateTime& at, std::function<void()> wake) override;
  void cancelWake() override;

 private:
  QTimer m_timer;
  std::function<void()> m_wake;
};

}  // namespace vantrell
