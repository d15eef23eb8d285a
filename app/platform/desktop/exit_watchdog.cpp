/*
 * Ends the process with SIGKILL if disarm() is not called within the time given to arm().
 */
#include "exit_watchdog.h"

#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace vantrell {

ExitWatchdog::~ExitWatchdog() { disarm(); }

void ExitWatchdog::arm(int milliseconds) {
  // Assigning to a thread that is still joinable would terminate the program.
  disarm();
  {
    std::lock_guard lock(m_mutex);
    m_disarmed = false;
  }
  m_thread = std::thread([this, milliseconds] {
    std::unique_lock lock(m_mutex);
    // The flag is tested under the lock, so a disarm() before the wait still counts.
    if (m_cv.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_disarmed; })) return;
    std::fputs("Vantrell: clean-up did not finish in time; ending the process.\n", stderr);
    std::fflush(stderr);
    ::kill(::getpid(), SIGKILL);
  });
}

void ExitWatchdog::disarm() {
  {
    std::lock_guard lock(m_mutex);
    m_disarmed = true;
  }
  m_cv.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

}  // namespace vantrell
