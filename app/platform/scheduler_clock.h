#pragma once

#include <QDateTime>

#include <functional>

namespace vantrell {

// Local time and one pending wake-up, for the cron scheduler. The system
// clock serves the application; tests put in a clock they move by hand.
class SchedulerClock {
 public:
  virtual ~SchedulerClock() = default;
  // Local wall-clock time now.
  virtual QDateTime now() const = 0;
  // Calls wake once, when `at` (local time) has come. Replaces the wake-up
  // set before, if any.
  virtual void wakeAt(const QDateTime& at, std::function<void()> wake) = 0;
  // Drops the pending wake-up.
  virtual void cancelWake() = 0;
};

}  // namespace vantrell
