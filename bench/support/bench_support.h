#pragma once

#include "await_task.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

// What the benchmarks share: clocks, order statistics, the process's memory
// and CPU time, a scratch folder, and running work on a thread of its own.
namespace vantrell::bench {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
inline double secondsSince(Clock::time_point start) { return seconds(Clock::now() - start); }
inline double millisecondsSince(Clock::time_point start) { return secondsSince(start) * 1e3; }

// The value below which a share p (0..1) of the values lie; the list is taken
// by value because it is sorted.
double percentile(std::vector<double> values, double p);
inline double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }
// The largest of the values, 0 for none: the goals of one-off work hold for
// every try.
double worst(const std::vector<double>& values);

// Resident memory of this process in KiB (VmRSS), -1 when unknown.
long rssKiB();

// CPU time of this process so far, every thread, user and system.
double cpuSeconds();

// CPU time of the calling thread in milliseconds: the screens work on the
// main thread only, and on a busy machine this shows what the wall clock adds
// by waiting for other processes' turns.
double threadCpuMs();

inline double msSince(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

// Counts the paints of the widget it is installed on as an event filter.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// "met" or "NOT met", for the goal lines.
const char* verdict(bool met);

// A temporary folder for one benchmark's files, removed at exit. Ends the
// program with a message when none can be made: a benchmark writing into a
// folder that does not exist measures nothing.
QString scratchDir();

// Runs a task to its end and returns its result; when it fails, prints why
// and ends the program (a benchmark without its model has nothing to measure).
template <typename Task>
auto awaitOrExit(Task task) {
  try {
    return test::awaitTask(std::move(task));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", qPrintable(errorText(e)));
    std::exit(1);
  }
}

// Runs f on a new thread and returns its result. Inference libraries are
// measured off the main thread of a Qt program, as the app's workers run them.
template <typename F>
auto onThread(F&& f) {
  decltype(f()) result;
  std::thread worker([&] { result = f(); });
  worker.join();
  return result;
}

}  // namespace vantrell::bench
