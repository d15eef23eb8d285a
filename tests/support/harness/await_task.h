#pragma once

#include "core/app_error.h"

#include <QEventLoop>
#include <QString>

#include <exception>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vantrell::test {

// Runs the event loop until the task finishes and returns its result,
// rethrowing its exception (QCoro::waitFor hangs when the task throws).
template <typename T>
T awaitTask(QCoro::Task<T> task) {
  QEventLoop loop;
  std::optional<T> result;
  std::exception_ptr error;
  bool done = false;
  auto run = [&]() -> QCoro::Task<void> {
    try {
      result.emplace(co_await std::move(task));
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
    loop.quit();
  };
  auto running = run();
  if (!done) loop.exec();
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

inline void awaitTask(QCoro::Task<void> task) {
  QEventLoop loop;
  std::exception_ptr error;
  bool done = false;
  auto run = [&]() -> QCoro::Task<void> {
    try {
      co_await std::move(task);
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
    loop.quit();
  };
  auto running = run();
  if (!done) loop.exec();
  if (error) std::rethrow_exception(error);
}

// The shown text of the error a task ends with, "" when it succeeds.
template <typename T>
QString failureOf(QCoro::Task<T> task) {
  try {
    awaitTask(std::move(task));
  } catch (const std::exception& e) {
    return errorText(e);
  }
  return QString();
}

}  // namespace vantrell::test
