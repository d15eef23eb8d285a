#pragma once

#include "platform/scheduler_clock.h"

#include <QDateTime>

#include <functional>
#include <optional>

namespace vantrell::test {

// A scheduler clock moved by hand: time stands still until the test sets it,
// and a wake-up that has come due is called at once.
class ManualClock : public SchedulerClock {
 public:
  explicit ManualClock(QDateTime start) : m_now(std::move(start)) {}

  QDateTime now() const override { return m_now; }
  void wakeAt(const QDateTime& at, std::function<void()> wake) override {
    m_at = at;
    m_wake = std::move(wake);
  }
  void cancelWake() override {
    m_at.reset();
    m_wake = nullptr;
  }

  std::optional<QDateTime> pendingWake() const { return m_at; }

  // Jumps to `to` (forwards or back) and serves a wake-up due by then, once:
  // a sleeping process sees one wake-up after a jump, not one per minute missed.
  void jumpTo(const QDateTime& to) {
    m_now = to;
    if (m_at && *m_at <= m_now) fire();
  }

  // Moves on to `to` as a running process would: every wake-up on the way is
  // served at its own time.
  void runUntil(const QDateTime& to) {
    while (m_at && *m_at <= to) {
      m_now = *m_at;
      fire();
    }
    m_now = to;
  }

 private:
  void fire() {
    auto wake = std::move(m_wake);
    m_wake = nullptr;
    m_at.reset();
    if (wake) wake();
  }

  QDateTime m_now;
  std::optional<QDateTime> m_at;
  std::function<void()> m_wake;
};

}  // namespace vantrell::test
