#pragma once

#include "node_context.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <qcoro/qcorofuture.h>

namespace vantrell {

// Runs a blocking client library call on the thread pool and awaits it, so the
// event loop keeps going; an exception thrown by the work is rethrown here.
//
// Callers build the task in a statement of its own and then await the named
// task: GCC 12 destroys a lambda that is a temporary inside a co_await
// expression twice.
template <typename F>
QCoro::Task<std::invoke_result_t<F>> runBlocking(F work) {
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

// The clear text of a password setting: values in the "ENC:" form are
// decrypted with the window's key, others are used as they are; a missing
// setting is the empty text. Call it just before the value is needed and keep
// the result out of log lines and error texts. A value that cannot be
// decrypted raises the decryption error.
QString secretSetting(const NodeContext& ctx, const QString& key);

// Absent and null both mean that nothing arrived at the port.
inline bool isMissingValue(const std::optional<nlohmann::ordered_json>& value) { return !value || value->is_null(); }

inline nlohmann::ordered_json textJson(const QString& s) { return nlohmann::ordered_json(s.toStdString()); }

// A setting parsed as a decimal integer, `fallback` when it is missing or is
// not a number.
int portSetting(const NodeContext& ctx, const QString& key, int fallback);

}  // namespace vantrell
