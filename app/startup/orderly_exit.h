#pragma once

#include <functional>

#include <qcoro/qcorotask.h>

namespace vantrell {

class ServiceContainer;

// The one way the program ends: models and stores are released, pending
// writes (log inserts, preferences) are finished, then the event loop ends
// with status 0. A watchdog ends the process by force only if this hangs.
class OrderlyExit {
 public:
  using ExitFn = std::function<void(int status)>;

  static constexpr int kWatchdogMs = 8000;
  static constexpr int kFinalPauseMs = 200;

  // removeTray runs first and is not waited for; exit defaults to
  // QCoreApplication::exit.
  static QCoro::Task<void> run(ServiceContainer& container, std::function<void()> removeTray, ExitFn exit = {});

  // Starts run() without awaiting it. Not a detached task: the exit waits for
  // those, and must not wait for itself.
  static void start(ServiceContainer& container, std::function<void()> removeTray, ExitFn exit = {});
};

}  // namespace vantrell
