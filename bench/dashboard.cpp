// The execution dashboard over a run log of 100 000 rows, offscreen in a
// 1200 × 800 screen. Prints
// - opening the page up to its first paint of the newest 500 lines, worst of
//   several opens (the live query built anew each time); goal < 100 ms;
// - a burst of 5 000 lines in one second written through LogService on a
//   timer while the page shows them: the longest stall of the event loop
//   (goal < 30 ms), how often the page refreshed and how far its top line
//   lagged behind the newest written one (goal: never more than one refresh
//   interval of 50 ms plus the refresh in flight, i.e. < 100 ms);
// - scrolling the 500 lines by three lines a step, each step repainted, p95
//   per step; goal < 4 ms.
// The machine may be shared: next to each wall-clock figure the main
// thread's own CPU time tells what the page cost and what was waiting for a
// turn on the processor.

#include "core/service_container.h"
#include "storage/app_database.h"
#include "storage/live_query.h"
#include "storage/storage_providers.h"
#include "ui/dashboard/execution_dashboard_screen.h"
#include "ui/dashboard/log_list_model.h"
#include "workflow/graph/uuid.h"
#include "workflow/runlog/log_service.h"
#include "workflow/runlog/runlog_providers.h"

#include "screen_bench.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QFontMetrics>
#include <QHash>
#include <QListView>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <time.h>
#include <cstdio>
#include <vector>

using namespace vantrell;
using namespace vantrell::bench;

namespace {

constexpr int kStoredRows = 100000;
constexpr int kOpens = 6;
constexpr int kBurstRows = 5000;
constexpr int kBurstMs = 1000;
constexpr int kTickMs = 2;
constexpr int kScrollSteps = 300;

// A run's lines as they look: mostly short info lines, now and then an error.
QString lineText(int i) {
  switch (i % 5) {
    case 0:
      return QStringLiteral("🚀 Starte Workflow: Invoice intake #%1").arg(i);
    case 1:
      return QStringLiteral("▶️ Führe aus: [Read File]");
    case 2:
      return QStringLiteral("   -> 📂 New file: /home/user/inbox/invoice-%1.pdf").arg(i);
    case 3:
      return QStringLiteral("▶️ Führe aus: [Local LLM Agent] with a longer line that may wrap over the message "
                            "column when the window is narrow enough, as agent summaries often do (%1)")
          .arg(i);
    default:
      return QStringLiteral("✅ Workflow erfolgreich beendet.");
  }
}

}  // namespace

int main(int argc, char** argv) {
  ScreenBench bench(argc, argv);
  ServiceContainer& container = bench.container;
  bench.presetStore();
  auto log = container.read(logServiceProvider);

  // --- the stored log
  {
    QElapsedTimer t;
    t.start();
    QStringList workflows;
    for (int i = 0; i < 20; ++i) workflows.append(newUuid());
    for (int i = 0; i < kStoredRows; ++i) {
      if (i % 7 == 6)
        log->logError(workflows[i % 20], QStringLiteral("SYSTEM"), QStringLiteral("💥 Schwerer Fehler im Workflow: %1").arg(i));
      else
        log->logInfo(workflows[i % 20], lineText(i));
    }
    awaitOrExit(log->flush());
    std::printf("run log: %d rows written in %.1f s\n", kStoredRows, msSince(t) / 1e3);
  }

  // --- opening the page
  std::vector<double> opens;
  std::vector<double> openCpu;
  ExecutionDashboardScreen* screen = nullptr;
  QListView* list = nullptr;
  LogListModel* model = nullptr;
  PaintCounter counter;
  for (int i = 0; i < kOpens; ++i) {
    delete screen;
    container.invalidate(executionLogsProvider);  // the query runs anew, as on a fresh start
    QCoreApplication::processEvents();
    QElapsedTimer t;
    t.start();
    const double cpu = threadCpuMs();
    screen = new ExecutionDashboardScreen(container);
    screen->resize(1200, 800);
    screen->show();
    list = screen->findChild<QListView*>(QStringLiteral("dashboardLogList"));
    model = static_cast<LogListModel*>(list->model());
    list->viewport()->installEventFilter(&counter);
    while (!(list->isVisible() && model->rowCount() == AppDatabase::kRecentLogsLimit) && t.elapsed() < 5000)
      QCoreApplication::processEvents();
    opens.push_back(untilPainted(counter, counter.paints, t, 5000));
    openCpu.push_back(threadCpuMs() - cpu);
  }
  const double openWorst = worst(opens);
  std::printf("open the page to its first paint of the newest %d lines (%d opens): median %.1f ms, worst %.1f ms "
              "(main-thread CPU: median %.1f ms, worst %.1f ms; the query itself runs on the store's worker); "
              "goal < 100 ms: %s\n",
              model->rowCount(), kOpens, median(opens), openWorst, median(openCpu),
              worst(openCpu), verdict(openWorst < 100.0));

  // --- a burst of lines from a running workflow
  {
    const QString running = newUuid();
    QHash<QString, qint64> writtenAt;  // message -> ns on the clock below
    QElapsedTimer clock;
    clock.start();
    int written = 0;
    std::vector<double> lags;
    int refreshes = 0;
    double lastRefresh = -1;
    double longestBetweenRefreshes = 0;
    QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] {
      const double now = msSince(clock);
      ++refreshes;
      if (lastRefresh >= 0) longestBetweenRefreshes = std::max(longestBetweenRefreshes, now - lastRefresh);
      lastRefresh = now;
      // How far behind the writer the top line is: the newest written line
      // not shown yet, by age.
      const QString top = model->index(0).data(LogListModel::MessageRole).toString();
      const int shownUpTo = top.mid(6).toInt();  // "burst <n>"
      if (shownUpTo + 1 < written) {
        const qint64 oldestUnshown = writtenAt.value(QStringLiteral("burst %1").arg(shownUpTo + 1));
        lags.push_back(static_cast<double>(clock.nsecsElapsed() - oldestUnshown) / 1e6);
      } else {
        lags.push_back(0);
      }
    });

    // The event loop's heartbeat: the longest gap between two turns of a 1 ms timer.
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    double lastBeat = -1;
    double lastBeatCpu = 0;
    double longestStall = 0;
    double longestStallCpu = 0;
    double mostCpuInOneGap = 0;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
      const double now = msSince(clock);
      const double cpu = threadCpuMs();
      if (lastBeat >= 0) {
        if (now - lastBeat > longestStall) {
          longestStall = now - lastBeat;
          longestStallCpu = cpu - lastBeatCpu;
        }
        mostCpuInOneGap = std::max(mostCpuInOneGap, cpu - lastBeatCpu);
      }
      lastBeat = now;
      lastBeatCpu = cpu;
    });
    const int resetsBefore = model->resets();

    QTimer writer;
    writer.setTimerType(Qt::PreciseTimer);
    writer.setInterval(kTickMs);
    const int perTick = kBurstRows / (kBurstMs / kTickMs);
    QObject::connect(&writer, &QTimer::timeout, [&] {
      // Catch up to the rows due by now, so the burst takes one second even
      // when a tick comes late.
      const double due = std::min<double>(kBurstRows, (msSince(clock) / kBurstMs) * kBurstRows + perTick);
      while (written < due) {
        const QString message = QStringLiteral("burst %1").arg(written);
        writtenAt.insert(message, clock.nsecsElapsed());
        log->logInfo(running, message);
        ++written;
      }
      if (written >= kBurstRows) writer.stop();
    });

    clock.restart();
    heartbeat.start();
    writer.start();
    const QString last = QStringLiteral("burst %1").arg(kBurstRows - 1);
    while (model->index(0).data(LogListModel::MessageRole).toString() != last && clock.elapsed() < 10000)
      QCoreApplication::processEvents();
    const double shownAll = msSince(clock);
    const double lastWritten = static_cast<double>(writtenAt.value(last)) / 1e6;
    heartbeat.stop();
    const double worstLag = worst(lags);
    std::printf("burst of %d lines in %.0f ms through LogService: longest event-loop stall %.1f ms (%.1f ms of it on "
                "the main thread's CPU; the most CPU between two turns %.1f ms); goal < 30 ms: %s\n",
                written, lastWritten, longestStall, longestStallCpu, mostCpuInOneGap, verdict(longestStall < 30.0));
    std::printf("  the page refreshed %d times (longest %.1f ms between two), lag of its top line behind the writer: "
                "median %.1f ms, worst %.1f ms, last line shown %.1f ms after written; goal < 100 ms (one 50 ms "
                "interval plus the refresh in flight): %s\n",
                refreshes, longestBetweenRefreshes, median(lags), worstLag, shownAll - lastWritten,
                verdict(worstLag < 100.0 && shownAll - lastWritten < 100.0));
    std::printf("  model resets during the burst: %d (lines are inserted at the top and the oldest removed; a reset "
                "only when more than a page arrived between two refreshes)\n",
                model->resets() - resetsBefore);
  }

  // --- scrolling
  {
    // The page settles first (it lays out the rows out of sight while
    // idle), as it has long done before a person starts to scroll.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QScrollBar* bar = list->verticalScrollBar();
    bar->setValue(0);
    list->viewport()->repaint();
    const int step = 3 * QFontMetrics(QFont(QStringLiteral("Courier"))).height();
    std::vector<double> steps;
    std::vector<double> stepCpu;
    int direction = 1;
    for (int i = 0; i < kScrollSteps; ++i) {
      QElapsedTimer t;
      t.start();
      const double cpu = threadCpuMs();
      if ((direction > 0 && bar->value() >= bar->maximum()) || (direction < 0 && bar->value() <= 0)) direction = -direction;
      bar->setValue(bar->value() + direction * step);
      list->viewport()->repaint();
      steps.push_back(msSince(t));
      stepCpu.push_back(threadCpuMs() - cpu);
    }
    const double p95 = percentile(steps, 0.95);
    std::printf("scroll the %d lines by %d px a step (%d steps, each repainted): median %.2f ms, p95 %.2f ms (CPU "
                "median %.2f ms, p95 %.2f ms); goal p95 < 4 ms: %s\n",
                model->rowCount(), step, kScrollSteps, median(steps), p95, median(stepCpu), percentile(stepCpu, 0.95),
                verdict(p95 < 4.0));
  }

  delete screen;
  container.dispose();
  return 0;
}
