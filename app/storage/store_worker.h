#pragma once

#include <QString>
#include <QThread>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

#include <qcoro/qcorotask.h>

class QObject;

namespace vantrell {

class StoreConnection;

// The thread of one database: it owns the store's connection, runs the jobs
// posted to it one at a time in the order they were posted, and answers each
// awaited job as a task that resumes on the caller's thread. The relational
// store and the vector store each have one.
class StoreWorker {
 public:
  using Job = std::function<void(StoreConnection&)>;
  // Puts a job on a worker; an owner may add steps of its own around it.
  using Poster = std::function<void(Job)>;

  // Starts the thread; from now on the connection is used on it only.
  StoreWorker(const QString& threadName, std::unique_ptr<StoreConnection> connection);
  // Runs everything posted before, closes the connection and ends the
  // thread; blocks until then.
  ~StoreWorker();
  StoreWorker(const StoreWorker&) = delete;
  StoreWorker& operator=(const StoreWorker&) = delete;

  // Runs job on the worker thread after everything posted before it, without
  // an answer. May be called on any thread, the worker's own included.
  void post(Job job);

  // Runs job on the worker thread and resumes the caller on its own thread
  // with the job's result or exception. `writes` names the tables the job
  // changes; when it succeeds the connection announces them (Sinks::changed)
  // before the caller resumes.
  template <typename T>
  QCoro::Task<T> run(std::function<T(StoreConnection&)> job, int writes = 0) {
    return runThrough<T>([this](Job posted) { post(std::move(posted)); }, std::move(job), writes);
  }

  // The same, with the job put on the worker by `poster` (which must post it
  // to a StoreWorker, maybe wrapped in steps of the owner's own).
  template <typename T>
  static QCoro::Task<T> runThrough(Poster poster, std::function<T(StoreConnection&)> job, int writes = 0);

 private:
  // Hands a job to a poster and resumes the awaiting coroutine on its own
  // thread once the worker has run it.
  class Resumption;

  static void announce(StoreConnection& connection, int tables);
  // The failure of a job as its caller should see it: a full disk said in
  // those words (see explainStoreError), anything else as it was thrown.
  static std::exception_ptr explained(std::exception_ptr error, const StoreConnection& connection);

  QThread m_thread;
  QObject* m_context = nullptr;                   // lives on m_thread: posted jobs run there
  std::unique_ptr<StoreConnection> m_connection;  // used on m_thread only
};

class StoreWorker::Resumption {
 public:
  Resumption(Poster poster, Job job) : m_poster(std::move(poster)), m_job(std::move(job)) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> awaiting);
  void await_resume() const noexcept {}

 private:
  Poster m_poster;
  Job m_job;
};

template <typename T>
QCoro::Task<T> StoreWorker::runThrough(Poster poster, std::function<T(StoreConnection&)> job, int writes) {
  using Slot = std::conditional_t<std::is_void_v<T>, std::monostate, std::optional<T>>;
  Slot result;
  std::exception_ptr error;
  // result and error live in this frame, which stays put while the worker
  // fills them; the resumption is posted after, so the caller sees them.
  Resumption resumption(std::move(poster), [&result, &error, &job, writes](StoreConnection& connection) {
    try {
      if constexpr (std::is_void_v<T>) {
        job(connection);
      } else {
        result.emplace(job(connection));
      }
      if (writes) announce(connection, writes);
    } catch (...) {
      error = explained(std::current_exception(), connection);
    }
  });
  co_await resumption;
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) co_return std::move(*result);
}

}  // namespace vantrell
