#pragma once

#include "model_slot.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <qcoro/qcorotask.h>

struct llama_model;
struct llama_context;
struct llama_vocab;
struct llama_context_params;
struct ggml_threadpool;

namespace vantrell {

class ModelWorker;

// The loaded model and its context. Created, used and freed on the worker
// thread only: llama.cpp contexts are not safe to share between threads.
struct LlamaSession {
  llama_model* model = nullptr;
  llama_context* context = nullptr;
  const llama_vocab* vocab = nullptr;
  // The context's compute threads, alive as long as the context.
  ggml_threadpool* threadpool = nullptr;

  LlamaSession() = default;
  ~LlamaSession();
  LlamaSession(const LlamaSession&) = delete;
  LlamaSession& operator=(const LlamaSession&) = delete;

  bool isLoaded() const { return context != nullptr; }
  // Frees context, its threads and model (context first: it refers to both).
  void unload();
};

// One request to a model. run() executes on the worker thread; a job checks
// shouldStop() between tokens and returns early when it is set.
class WorkerJob {
 public:
  virtual ~WorkerJob() = default;

  // Runs the request against the session. Reports its own result and errors
  // (through its mailbox); must not throw.
  virtual void run(LlamaSession& session, const ModelWorker& worker) = 0;
  // The job will never run: it was cancelled while queued, or the worker
  // stopped first. Reports that to the waiting side (if any still waits).
  virtual void drop() = 0;

  // Any thread. The consumer has gone: the job stops at its next check, or
  // is skipped if it has not started.
  void cancel() noexcept { m_cancelled.store(true, std::memory_order_relaxed); }
  bool isCancelled() const noexcept { return m_cancelled.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> m_cancelled{false};
};

// The thread that owns one loaded model. Requests run one at a time in
// arrival order; each starts from a clean context. A cancelled request that
// is still queued is skipped, a running one stops before its next token, so
// an abandoned request never holds up the ones behind it.
//
// One job at a time owns the whole context today. Parallel sequences would
// replace the single running job with a set of jobs, each on its own sequence
// id, stepped together through a shared batch; the queue, the cancellation
// and the stop protocol stay as they are.
class ModelWorker {
 public:
  explicit ModelWorker(const QString& name);
  // Stops (see requestStop) and waits for the thread. Prefer awaiting
  // stopped() first: then this returns at once.
  ~ModelWorker();
  ModelWorker(const ModelWorker&) = delete;
  ModelWorker& operator=(const ModelWorker&) = delete;

  // Any thread. Queues a job; after requestStop() the job is dropped at once.
  void post(std::shared_ptr<WorkerJob> job);

  // Any thread. The running job is aborted (between tokens, or inside a
  // decode through llama.cpp's abort callback), queued jobs are dropped, and
  // the thread frees the model and ends.
  void requestStop();
  bool stopRequested() const noexcept { return m_stop.load(std::memory_order_relaxed); }

  // Completes on the caller's thread once the thread has freed the model and
  // ended. Call after requestStop().
  QCoro::Task<void> stopped();

  // True when the job on the worker should end now: stop requested or the
  // running job cancelled. Also llama.cpp's abort callback (data = worker).
  bool shouldStop() const noexcept;
  static bool abortCallback(void* worker);

 private:
  class Thread : public QThread {
   public:
    explicit Thread(ModelWorker& owner) : m_owner(owner) {}

   protected:
    void run() override { m_owner.loop(); }

   private:
    ModelWorker& m_owner;
  };

  void loop();
  std::shared_ptr<WorkerJob> take();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::shared_ptr<WorkerJob>> m_queue;               // guarded by m_mutex
  std::vector<std::function<void()>> m_stoppedListeners;        // guarded by m_mutex
  bool m_finished = false;                                      // guarded by m_mutex
  std::atomic<bool> m_stop{false};
  std::atomic<WorkerJob*> m_current{nullptr};  // the running job; owned by the loop while set
  Thread m_thread;
};

// Loads the GGUF file on the worker and creates its context with `params`
// (threads, abort callback and logging are set here). Fails with the text
// llama.cpp logged for the failure; the session stays empty then.
QCoro::Task<void> loadSession(ModelWorker& worker, QString modelPath, const llama_context_params& params);

// Starts a worker thread named threadName in the slot and loads the model on
// it. On a failure, or when the slot was unloaded meanwhile, the worker is
// stopped and nothing stays loaded, not even the thread; the error is thrown.
QCoro::Task<void> loadIntoSlot(std::shared_ptr<ModelSlot> slot, QString threadName, QString modelPath,
                               llama_context_params params);

// Empties the slot and waits for its worker thread to end. Does nothing when
// the slot holds no worker.
QCoro::Task<void> unloadSlot(std::shared_ptr<ModelSlot> slot);

}  // namespace vantrell
