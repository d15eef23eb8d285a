/*
 * Measures this process through the kernel's own accounts (/proc, getrusage, the thread's CPU
 * clock), sums up samples by rank and hands out one shared scratch folder.
 */
#include "bench_support.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

#include <sys/resource.h>
#include <time.h>

namespace vantrell::bench {

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Takes the value at index p * n, rounded down, without interpolating: the median of 4 values is
  // index 2, the larger of the middle two. The clamp keeps p = 1 inside the list.
  return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

double worst(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

long rssKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
  return -1;
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

const char* verdict(bool met) { return met ? "met" : "NOT met"; }

QString scratchDir() {
  // Static, so each call returns the same folder until its destructor removes it at exit.
  static QTemporaryDir dir;
  if (!dir.isValid()) {
    std::fprintf(stderr, "no temporary folder: %s\n", qPrintable(dir.errorString()));
    std::exit(1);
  }
  return dir.path();
}

double threadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

}  // namespace vantrell::bench
