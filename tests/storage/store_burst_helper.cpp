// Writes log rows "row 0", "row 1", ... through the store's fire-and-forget
// path until it is killed, printing the number of rows known to be on disk
// after each flush. The crash test kills it mid-burst.

#include "storage/app_database.h"
#include "workflow/runlog/log_service.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <memory>

#include <qcoro/qcorotask.h>

using namespace vantrell;

namespace {

QCoro::Task<void> burst(std::shared_ptr<LogService> log) {
  qint64 written = 0;
  for (;;) {
    for (int i = 0; i < 500; ++i, ++written)
      log->logInfo(QStringLiteral("wf"), QStringLiteral("row %1").arg(written));
    co_await log->flush();
    std::printf("%lld\n", static_cast<long long>(written));
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) return 2;
  auto db = std::make_shared<AppDatabase>(QString::fromLocal8Bit(argv[1]));
  auto log = std::make_shared<LogService>(db);
  QTimer::singleShot(0, &app, [log] { burst(log); });
  return app.exec();
}
