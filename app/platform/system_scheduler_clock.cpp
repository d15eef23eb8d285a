/*
 * Keeps one callback and one timer; a new wakeAt() overwrites both, which is how it replaces the
 * earlier wake-up.
 */
#include "system_scheduler_clock.h"

#include <algorithm>

namespace vantrell {

SystemSchedulerClock::SystemSchedulerClock() {
  m_timer.setSingleShot(true);
  m_timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&m_timer, &QTimer::timeout, [this] {
    // Moved out before the call, so that wake can itself call wakeAt() without its new callback
    // being cleared afterwards.
    auto wake = std::move(m_wake);
    m_wake = nullptr;
    if (wake) wake();
  });
}

QDateTime SystemSchedulerClock::now() const { return QDateTime::currentDateTime(); }

void SystemSchedulerClock::wakeAt(const QDateTime& at, std::function<void()> wake) {
  m_wake = std::move(wake);
  // A time already past gives 0, so wake still comes from the event loop, not from inside this
  // call.
  const qint64 ms = std::max<qint64>(0, QDateTime::currentDateTime().msecsTo(at));
  m_timer.start(int(std::min<qint64>(ms, 24LL * 3600 * 1000)));
}

void SystemSchedulerClock::cancelWake() {
  m_timer.stop();
  m_wake = nullptr;
}

}  // namespace vantrell
