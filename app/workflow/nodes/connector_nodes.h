#pragma once

#include "node_context.h"

namespace vantrell {

// Type logic of the nodes that reach outside the application. The client
// libraries that block (libpq, libldap, libcurl) run on the thread pool and
// are awaited; every connection is closed on every path. Passwords are
// decrypted just before use and never written into a log line or an error.
QCoro::Task<NodeValues> runSqlQuery(NodeContext& ctx);
QCoro::Task<NodeValues> runLdapQuery(NodeContext& ctx);
QCoro::Task<NodeValues> runHttpRequest(NodeContext& ctx);
QCoro::Task<NodeValues> runSendEmail(NodeContext& ctx);
QCoro::Task<NodeValues> runOsScript(NodeContext& ctx);

}  // namespace vantrell
