/*
 * Moves writes from the owner's thread to the store's worker in two steps: they gather in a vector
 * on the owner's side, then cross as one posted job into the connection's own queue. A further
 * posted job writes that queue out, unless an ordinary job comes first and does so before its own
 * work.
 */
#include "log_writer.h"

#include "app_database.h"
#include "store_schema.h"

#include <utility>

namespace vantrell {
namespace {

std::unique_ptr<StoreConnection> connection(const QString& path, const AppDatabaseOptions& options,
                                            LogWriter::Sinks sinks) {
  StoreConnection::Sinks forwarded;
  forwarded.changed = std::move(sinks.changed);
  forwarded.failed = std::move(sinks.failed);
  auto c = std::make_unique<StoreConnection>(path, options.busyTimeoutMs, std::move(forwarded), &StoreSchema::migrate);
  c->setLogWait(options.logWaitMs);
  return c;
}

}  // namespace

LogWriter::LogWriter(const QString& path, const AppDatabaseOptions& options, Sinks sinks)
    : m_store(QStringLiteral("vantrell-store"), connection(path, options, std::move(sinks))) {}

LogWriter::~LogWriter() {
  // Posted last, so the writes queued before are done before the store
  // closes its connection and ends.
  m_store.post([](StoreConnection& connection) { connection.writeQueuedLogs(); });
}

void LogWriter::post(StoreWorker::Job job) {
  m_store.post([job = std::move(job)](StoreConnection& connection) {
    connection.writeQueuedLogs();
    job(connection);
  });
}

bool LogWriter::collectLog(QueuedWrite write) {
  m_outgoing.push_back(std::move(write));
  return m_outgoing.size() == 1;
}

void LogWriter::shipLogs() {
  if (m_outgoing.empty()) return;
  std::vector<QueuedWrite> writes;
  // Leaves m_outgoing empty, so the next collectLog() returns true again.
  writes.swap(m_outgoing);
  m_store.post([this, writes = std::move(writes)](StoreConnection& connection) mutable {
    bool schedule = false;
    // queueLog() stands left of the ||, so a true schedule never short-circuits past a write.
    for (QueuedWrite& write : writes) schedule = connection.queueLog(std::move(write)) || schedule;
    if (schedule) m_store.post([](StoreConnection& c) { c.writeQueuedLogs(); });
  });
}

}  // namespace vantrell
