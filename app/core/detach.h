#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

namespace vantrell {

using DetachErrorHandler = std::function<void(const QString& errorText)>;

// Starts work that nobody awaits (log inserts, triggered runs) without losing
// its failures: an exception is handed to onError, or reported on the console
// with the context's object name when no handler is given. The task runs to
// completion even if context is destroyed; only the report is dropped then.
void detach(QCoro::Task<void> task, QObject* context = nullptr, DetachErrorHandler onError = {});

// Number of detached tasks still running; the orderly exit waits for zero.
int detachedTasksRunning();

// Completes once every detached task has finished.
QCoro::Task<void> waitForDetachedTasks();

}  // namespace vantrell
