#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace vantrell {

// Ends the process by force if an orderly exit hangs. Clean-up runs on the
// event loop, so the watchdog must live on a thread of its own.
class ExitWatchdog {
 public:
  ExitWatchdog() = default;
  ~ExitWatchdog();
  ExitWatchdog(const ExitWatchdog&) = delete;
  ExitWatchdog& operator=(const ExitWatchdog&) = delete;

  void arm(int milliseconds);
  void disarm();

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::thread m_thread;
  bool m_disarmed = false;
};

}  // namespace vantrell
