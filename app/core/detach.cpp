#include "detach.h"

#include "app_error.h"

#include <QCoreApplication>
#include <QTimer>
#include <QtDebug>

#include <qcoro/qcorotimer.h>

#include <atomic>

namespace vantrell {
namespace {

std::atomic<int> g_running{0};

QCoro::Task<void> runDetached(QCoro::Task<void> task, QPointer<QObject> context, bool hadContext,
                              DetachErrorHandler onError) {
  ++g_running;
  QString failure;
  try {
    co_await std::move(task);
  } catch (const std::exception& e) {
    failure = errorText(e);
  } catch (...) {
    failure = QStringLiteral("unknown error");
  }
  --g_running;
  if (failure.isEmpty()) co_return;
  if (onError && (!hadContext || context)) {
    onError(failure);
  } else {
    const QString where = context ? context->objectName() : QString();
    qWarning().noquote() << "Background task failed" << (where.isEmpty() ? QString() : QStringLiteral("in ") + where)
                         << ":" << failure;
  }
}

}  // namespace

void detach(QCoro::Task<void> task, QObject* context, DetachErrorHandler onError) {
  // The wrapper coroutine is eager and owns its frame once its task object
  // goes away, so dropping the returned task here does not cancel it.
  runDetached(std::move(task), QPointer<QObject>(context), context != nullptr, std::move(onError));
}

int detachedTasksRunning() { return g_running.load(); }

QCoro::Task<void> waitForDetachedTasks() {
  while (g_running.load() > 0) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(5);
    co_await timer;
  }
}

}  // namespace vantrell
