#pragma once

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace vantrell {

// Runs blocking work (a client library call, file I/O, a parser) on the
// thread pool and awaits it, so the event loop keeps going; an exception
// thrown by the work is rethrown here.
template <typename F>
QCoro::Task<std::invoke_result_t<F>> offThread(F work) {
  using R = std::invoke_result_t<F>;
  struct Outcome {
    std::optional<R> value;
    std::exception_ptr error;
  };
  const QFuture<Outcome> future = QtConcurrent::run([work = std::move(work)]() mutable {
    Outcome o;
    try {
      o.value.emplace(work());
    } catch (...) {
      o.error = std::current_exception();
    }
    return o;
  });
  co_await future;
  Outcome outcome = future.result();
  if (outcome.error) std::rethrow_exception(outcome.error);
  co_return std::move(*outcome.value);
}

}  // namespace vantrell
