#include "store_worker.h"

#include "store_connection.h"
#include "store_error.h"

#include <QObject>

namespace vantrell {

StoreWorker::StoreWorker(const QString& threadName, std::unique_ptr<StoreConnection> connection)
    : m_connection(std::move(connection)) {
  m_thread.setObjectName(threadName);
  m_context = new QObject;
  m_context->moveToThread(&m_thread);
  m_thread.start();
}

StoreWorker::~StoreWorker() {
  // Posted last, so it runs after everything queued before it.
  post([](StoreConnection& connection) {
    connection.close();
    QThread::currentThread()->quit();
  });
  m_thread.wait();
  delete m_context;
}

void StoreWorker::post(Job job) {
  StoreConnection* connection = m_connection.get();
  QMetaObject::invokeMethod(
      m_context, [connection, job = std::move(job)] { job(*connection); }, Qt::QueuedConnection);
}

void StoreWorker::announce(StoreConnection& connection, int tables) { connection.notifyChanged(tables); }

std::exception_ptr StoreWorker::explained(std::exception_ptr error, const StoreConnection& connection) {
  return explainStoreError(std::move(error), connection.systemErrno());
}

void StoreWorker::Resumption::await_suspend(std::coroutine_handle<> awaiting) {
  // The relay lives on the awaiting thread and carries the resumption back
  // to it; posted after the job's own notifications, so they come first.
  auto* relay = new QObject;
  m_poster([job = std::move(m_job), relay, awaiting](StoreConnection& connection) {
    job(connection);
    QMetaObject::invokeMethod(
        relay,
        [relay, awaiting] {
          relay->deleteLater();
          awaiting.resume();
        },
        Qt::QueuedConnection);
  });
}

}  // namespace vantrell
