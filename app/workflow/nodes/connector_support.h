#pragma once

#include "node_context.h"

#include "core/off_thread.h"
#include "workflow/graph/workflow_json.h"

#include <optional>

namespace vantrell {

// The clear text of a password setting: values in the "ENC:" form are
// decrypted with the window's key, others are used as they are; a missing
// setting is the empty text. Call it just before the value is needed and keep
// the result out of log lines and error texts. A value that cannot be
// decrypted raises the decryption error.
QString secretSetting(const WorkflowNode& node, ServiceContainer* services, const QString& key);
inline QString secretSetting(const NodeContext& ctx, const QString& key) {
  return secretSetting(ctx.node, ctx.services, key);
}

// A result set as the compact JSON text a node puts out, with its size for
// the log line. Made on the worker that fetched it: a large result would
// otherwise be written out on the UI thread.
struct JsonRows {
  qsizetype count = 0;
  QString text;
};
inline JsonRows compactRows(const nlohmann::ordered_json& rows) {
  return {static_cast<qsizetype>(rows.size()), jsonText(rows)};
}

// Drops the OpenSSL state the calling thread gathered (TLS through libpq or
// libcurl on a pool thread). Left to the thread's own exit, OpenSSL frees it
// from a thread-exit handler, which has been seen to crash the process as it
// ends; freed here, while the library is wholly alive, that handler has
// nothing left to do.
void releaseThreadTlsState();

// A blocking client-library call on the thread pool, as offThread runs it,
// that leaves no TLS state behind on the pool thread.
template <typename F>
QCoro::Task<std::invoke_result_t<F>> clientCall(F work) {
  return offThread([work = std::move(work)]() mutable {
    struct Release {
      ~Release() { releaseThreadTlsState(); }
    } release;
    return work();
  });
}

// A setting parsed as a decimal integer, `fallback` when it is missing or is
// not a number.
int portSetting(const WorkflowNode& node, const QString& key, int fallback);
inline int portSetting(const NodeContext& ctx, const QString& key, int fallback) {
  return portSetting(ctx.node, key, fallback);
}

}  // namespace vantrell
