// Starting the desktop program, as a user does: the real `vantrell` binary in
// a fresh home of its own (onboarding already done). Prints
// - from exec to the first painted frame of the main window, over several
//   starts; goal < 500 ms;
// - the resident memory 10 s after start with no model chosen; goal < 120 MB;
// - the same with the tiny demo models chosen (the chat page, the first one
//   shown, loads the text model at start).
// The program reports the moment of its first frame on CLOCK_MONOTONIC (with
// VANTRELL_REPORT_FIRST_FRAME set); this reads the same clock before exec.
// Runs with the platform the environment gives (offscreen when none is set).
// Usage: startup [RUNS]   (default 5; each run lasts about 10 s)

#include "bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <time.h>
#include <vector>

using namespace vantrell::bench;

namespace {

long long monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

long rssKiBOf(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

struct Start {
  std::optional<double> firstFrameMs;
  long rssKiB = -1;
  QString problem;
};

// One start of the program in a home of its own; the model paths empty for
// none.
Start startOnce(const QString& home, const QString& model, const QString& embedder) {
  QDir(home).removeRecursively();
  QDir().mkpath(home + "/.config/Vantrell");
  QDir().mkpath(home + "/runtime");
  QFile::setPermissions(home + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  {
    QSettings prefs(home + "/.config/Vantrell/preferences.ini", QSettings::IniFormat);
    prefs.setValue("is_first_run", false);
    if (!model.isEmpty()) prefs.setValue("modelPath", model);
    if (!embedder.isEmpty()) prefs.setValue("embeddingModelPath", embedder);
  }
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home);
  env.insert("XDG_CONFIG_HOME", home + "/.config");
  env.insert("XDG_DATA_HOME", home + "/.local/share");
  env.insert("XDG_CACHE_HOME", home + "/.cache");
  env.insert("XDG_RUNTIME_DIR", home + "/runtime");
  env.insert("VANTRELL_REPORT_FIRST_FRAME", "1");
  if (!env.contains("QT_QPA_PLATFORM") && !env.contains("DISPLAY")) env.insert("QT_QPA_PLATFORM", "offscreen");

  Start result;
  QProcess app;
  app.setProcessEnvironment(env);
  app.setProgram(QStringLiteral(VANTRELL_HOST_BINARY));
  const long long startedNs = monotonicNs();
  app.start();
  if (!app.waitForStarted(10000)) {
    result.problem = QStringLiteral("did not start: ") + app.errorString();
    return result;
  }
  QByteArray errors;
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 10000 && app.state() == QProcess::Running) {
    app.waitForReadyRead(50);
    errors += app.readAllStandardError();
    if (!result.firstFrameMs) {
      const int at = errors.indexOf("vantrell-first-frame ");
      const int end = at < 0 ? -1 : errors.indexOf('\n', at);
      if (end > at)
        result.firstFrameMs = (errors.mid(at + 21, end - at - 21).toLongLong() - startedNs) / 1e6;
    }
  }
  if (app.state() == QProcess::Running) {
    result.rssKiB = rssKiBOf(app.processId());
    app.kill();
    app.waitForFinished(5000);
  } else {
    result.problem = QStringLiteral("ended early: ") + QString::fromLocal8Bit(errors.right(400));
  }
  if (!result.firstFrameMs && result.problem.isEmpty()) result.problem = QStringLiteral("no frame reported");
  return result;
}

void report(const char* what, const std::vector<Start>& starts, bool goals) {
  std::vector<double> frames, rss;
  for (const Start& s : starts) {
    if (!s.problem.isEmpty()) std::printf("  a start failed: %s\n", qPrintable(s.problem));
    if (s.firstFrameMs) frames.push_back(*s.firstFrameMs);
    if (s.rssKiB > 0) rss.push_back(s.rssKiB / 1024.0);
  }
  if (frames.empty() || rss.empty()) {
    std::printf("%s: no figures\n", what);
    return;
  }
  const double frameWorst = *std::max_element(frames.begin(), frames.end());
  const double rssWorst = *std::max_element(rss.begin(), rss.end());
  std::printf("%s, %zu starts: first frame median %.0f ms, worst %.0f ms", what, frames.size(), median(frames),
              frameWorst);
  if (goals) std::printf("; goal < 500 ms: %s", verdict(frameWorst < 500.0));
  std::printf("\n%s: resident memory 10 s after start median %.1f MB, worst %.1f MB", what, median(rss), rssWorst);
  if (goals) std::printf("; goal < 120 MB: %s", verdict(rssWorst < 120.0));
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  const QString dir = scratchDir();

  std::vector<Start> bare, withModels;
  for (int i = 0; i < runs; ++i) bare.push_back(startOnce(dir + "/home", QString(), QString()));
  report("no model chosen", bare, true);
  for (int i = 0; i < std::max(1, runs / 2 + 1); ++i)
    withModels.push_back(startOnce(dir + "/home", VANTRELL_TINY_LLAMA_PATH, VANTRELL_TINY_EMBED_PATH));
  report("tiny models chosen", withModels, false);
  return 0;
}
