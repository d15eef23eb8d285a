#pragma once

#include "store_connection.h"
#include "store_worker.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace vantrell {

struct AppDatabaseOptions;

// The relational store's StoreWorker, with the fire-and-forget writes (run
// log rows, recorded runs) on their way to it. Nobody waits for those: they
// are collected on the owner's thread, handed over once per event-loop turn
// and written together, one transaction per worker turn, before any
// operation posted after them.
class LogWriter {
 public:
  // Told on the owner's thread, posted in the order they happen.
  struct Sinks {
    std::function<void(int tables)> changed;
    std::function<void(const QString& errorText)> failed;
  };

  LogWriter(const QString& path, const AppDatabaseOptions& options, Sinks sinks);
  // Writes what was handed over, closes the connection and ends the thread;
  // blocks until then. Rows still collected are the owner's to ship first.
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  // Runs job on the worker after the queued writes have been written, so
  // writes keep the order they were made in.
  void post(StoreWorker::Job job);

  // Owner thread: collects a fire-and-forget write until the next hand-over.
  // Returns true for the first one since the last hand-over, so the caller
  // schedules one shipLogs() per turn.
  bool collectLog(QueuedWrite write);

  // Owner thread: hands the collected writes to the worker. Writes arriving
  // while the worker is busy join the same transaction.
  void shipLogs();

 private:
  StoreWorker m_store;
  std::vector<QueuedWrite> m_outgoing;  // used on the owner thread only
};

}  // namespace vantrell
