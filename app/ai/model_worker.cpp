/*
 * Keeps a model on a thread of its own: jobs are posted to a queue, and loop() runs them one at a
 * time against a session local to it. loadIntoSlot creates a worker and has a LoadJob fill that
 * session; unloadSlot requests the stop and waits for it. Queue, stop request and finished flag
 * share one mutex, so a posted job is either queued before the end or dropped. Callers await
 * mailboxes instead of blocking their thread.
 */
#include "model_worker.h"

#include "llama_runtime.h"

#include "core/app_error.h"
#include "core/mailbox.h"
#include "platform/process_file_locks.h"

#include <llama.h>

#include <stdexcept>
#include <string>

namespace vantrell {

LlamaSession::~LlamaSession() { unload(); }

// The context goes first, as it still refers to the pool and the model. Clearing the pointers
// makes a repeated call harmless, such as the destructor's after loop() has already unloaded.
void LlamaSession::unload() {
  if (context) llama_free(context);
  LlamaRuntime::freeThreadpool(threadpool);
  if (model) llama_model_free(model);
  threadpool = nullptr;
  context = nullptr;
  model = nullptr;
  vocab = nullptr;
}

ModelWorker::ModelWorker(const QString& name) : m_thread(*this) {
  m_thread.setObjectName(name);
  m_thread.start();
}

ModelWorker::~ModelWorker() {
  // The thread works on this object's queue and flags, so destruction blocks here until it has
  // ended.
  requestStop();
  m_thread.wait();
}

void ModelWorker::post(std::shared_ptr<WorkerJob> job) {
  {
    std::lock_guard lock(m_mutex);
    if (!m_stop.load() && !m_finished) {
      m_queue.push_back(std::move(job));
      m_wake.notify_one();
      return;
    }
  }
  // Reached with the mutex released, so whatever drop() sets off may post to this worker again
  // without a deadlock.
  job->drop();
}

void ModelWorker::requestStop() {
  // Without the lock, the stop could fall between take()'s check and its wait, and the wake-up
  // would be lost.
  std::lock_guard lock(m_mutex);
  m_stop.store(true);
  m_wake.notify_one();
}

QCoro::Task<void> ModelWorker::stopped() {
  Mailbox<bool> done;
  {
    std::lock_guard lock(m_mutex);
    // loop() sets m_finished and takes the listeners under this same mutex, so a caller either
    // returns here or is certain to be notified.
    if (m_finished) co_return;
    m_stoppedListeners.push_back([sender = done.sender()] { sender.close(); });
  }
  co_await done.next();
}

bool ModelWorker::shouldStop() const noexcept {
  if (m_stop.load(std::memory_order_relaxed)) return true;
  // The raw pointer is good for calls made during run(): loop() holds the job until after
  // m_current is cleared.
  const WorkerJob* job = m_current.load(std::memory_order_acquire);
  return job && job->isCancelled();
}

bool ModelWorker::abortCallback(void* worker) { return static_cast<const ModelWorker*>(worker)->shouldStop(); }

std::shared_ptr<WorkerJob> ModelWorker::take() {
  std::unique_lock lock(m_mutex);
  m_wake.wait(lock, [this] { return m_stop.load() || !m_queue.empty(); });
  // A stop wins over waiting jobs; they stay in the queue for loop() to drop.
  if (m_stop.load()) return nullptr;
  auto job = std::move(m_queue.front());
  m_queue.pop_front();
  return job;
}

void ModelWorker::loop() {
  LlamaSession session;
  while (auto job = take()) {
    if (job->isCancelled()) {
      job->drop();
      continue;
    }
    m_current.store(job.get(), std::memory_order_release);
    job->run(session, *this);
    m_current.store(nullptr, std::memory_order_release);
  }

  std::deque<std::shared_ptr<WorkerJob>> left;
  {
    std::lock_guard lock(m_mutex);
    left.swap(m_queue);
  }
  for (auto& job : left) job->drop();
  // The model is freed before m_finished is set, so whoever returns from stopped() can count on
  // its memory being released.
  session.unload();

  std::vector<std::function<void()>> listeners;
  {
    std::lock_guard lock(m_mutex);
    m_finished = true;
    listeners.swap(m_stoppedListeners);
  }
  for (auto& notify : listeners) notify();
}

}  // namespace vantrell

namespace vantrell {
namespace {

// Loading runs on the worker so that the caller's thread never waits on the disk.
class LoadJob : public WorkerJob {
 public:
  LoadJob(std::string path, const llama_context_params& params, Mailbox<bool>::Sender done)
      : m_path(std::move(path)), m_params(params), m_done(std::move(done)) {}

  void run(LlamaSession& session, const ModelWorker& worker) override {
    try {
      load(session, worker);
      m_done.close();
    } catch (...) {
      // A load can fail with the model present but no context; unloading leaves null pointers
      // instead of a half-filled session.
      session.unload();
      m_done.close(std::current_exception());
    }
  }

  void drop() override { m_done.close(std::make_exception_ptr(std::runtime_error("The model was unloaded before it finished loading."))); }

 private:
  void load(LlamaSession& session, const ModelWorker& worker) {
    LlamaRuntime::ensureInitialized();
    LlamaRuntime::ErrorCapture capture;
    session.unload();
    // The model library opens and closes the file, which would drop a store's locks.
    const QString path = QString::fromStdString(m_path);
    if (ProcessFileLocks::heldOn(path)) throw AppError(ProcessFileLocks::refusalText(path));

    llama_model_params modelParams = llama_model_default_params();
    modelParams.n_gpu_layers = 999;  // every layer on the GPU where there is one
    // A dispose during a long load ends the load instead of waiting for it.
    modelParams.progress_callback = [](float, void* w) { return !static_cast<const ModelWorker*>(w)->stopRequested(); };
    modelParams.progress_callback_user_data = const_cast<ModelWorker*>(&worker);
    session.model = llama_model_load_from_file(m_path.c_str(), modelParams);
    // A stop during the load ends up here too: the progress callback returns false and the library
    // gives back null.
    if (!session.model)
      throw std::runtime_error(capture.text("Failed to load model from file: " + m_path));

    llama_context_params params = m_params;
    params.n_threads = LlamaRuntime::inferenceThreads();
    params.n_threads_batch = LlamaRuntime::inferenceThreads();
    params.no_perf = true;
    // The context keeps this callback for later jobs, so cancelling a request can also break off a
    // decode already under way.
    params.abort_callback = &ModelWorker::abortCallback;
    params.abort_callback_data = const_cast<ModelWorker*>(&worker);
    session.context = llama_init_from_model(session.model, params);
    if (!session.context)
      throw std::runtime_error(capture.text("Failed to create the context for model file: " + m_path));
    session.threadpool = LlamaRuntime::newThreadpool(params.n_threads);
    if (session.threadpool) llama_attach_threadpool(session.context, session.threadpool, nullptr);
    session.vocab = llama_model_get_vocab(session.model);
  }

  std::string m_path;
  llama_context_params m_params;
  Mailbox<bool>::Sender m_done;
};

}  // namespace

QCoro::Task<void> loadSession(ModelWorker& worker, QString modelPath, const llama_context_params& params) {
  Mailbox<bool> done;
  worker.post(std::make_shared<LoadJob>(modelPath.toStdString(), params, done.sender()));
  co_await done.next();
}

QCoro::Task<void> loadIntoSlot(std::shared_ptr<ModelSlot> slot, QString threadName, QString modelPath,
                               llama_context_params params) {
  if (slot->worker) {
    QCoro::Task<void> unload = unloadSlot(slot);
    co_await std::move(unload);
  }
  auto worker = std::make_shared<ModelWorker>(threadName);
  slot->worker = worker;
  // co_await is not allowed inside a catch block, so the error is kept and rethrown once the
  // worker has stopped.
  std::exception_ptr failure;
  try {
    co_await loadSession(*worker, modelPath, params);
  } catch (...) {
    failure = std::current_exception();
  }
  // An unload or another load may have changed the slot during the await; a load that succeeded is
  // then outdated and counts as failed.
  if (!failure && slot->worker != worker)
    failure = std::make_exception_ptr(AppError(QStringLiteral("The model was unloaded before it finished loading.")));
  if (failure) {
    // A newer load may already have put its own worker in the slot, and that one must stay.
    if (slot->worker == worker) slot->worker = nullptr;
    worker->requestStop();
    co_await worker->stopped();
    std::rethrow_exception(failure);
  }
  slot->ready = true;
}

QCoro::Task<void> unloadSlot(std::shared_ptr<ModelSlot> slot) {
  // The slot is emptied before the first await, so code running meanwhile finds no worker and a
  // second unload returns at once. The local pointer keeps the worker alive until it has stopped.
  std::shared_ptr<ModelWorker> worker = std::move(slot->worker);
  slot->worker = nullptr;
  slot->ready = false;
  if (!worker) co_return;
  worker->requestStop();
  co_await worker->stopped();
}

}  // namespace vantrell
