#pragma once

#include <string>

struct ggml_threadpool;

namespace vantrell {

// Process-wide setup of llama.cpp. Everything in ai/ that touches llama.cpp
// calls ensureInitialized() first; it is cheap after the first call.
class LlamaRuntime {
 public:
  // Loads the CPU backends that fit this processor from the pinned library's
  // folder, initialises llama.cpp and keeps its log quiet except for errors.
  // Runs once per process; safe to call from any thread.
  static void ensureInitialized();

  // Physical cores this process may run on (hyper-threads and cores outside
  // our affinity mask do not count); never 0. Inference uses exactly this
  // many threads: more than that makes generation orders of magnitude slower.
  static int physicalCores();

  // Threads each model context computes with: physicalCores(), at most
  // kDefaultThreadCap, unless the environment's VANTRELL_LLAMA_THREADS asks
  // for another count (held to physicalCores()). Several model
  // processes side by side (a test suite, a shared build machine) each
  // spinning on every core slow one another down far more than the cores
  // they share would explain; the variable lets such a machine say so.
  static int inferenceThreads();
  static constexpr int kDefaultThreadCap = 8;

  // A pool of `threads` compute threads for one context, kept for the
  // context's life; null where the CPU backend offers none (the context then
  // starts its threads anew for every decode). Without one, each generated
  // token pays for creating and joining every thread, and on a busy machine
  // for the new threads waiting to be scheduled: half the tokens per second
  // at 8 threads, far more under load.
  static ggml_threadpool* newThreadpool(int threads);
  static void freeThreadpool(ggml_threadpool* pool);

  // While alive, collects instead of printing the error lines llama.cpp logs
  // on the constructing thread. A failed load or decode returns only null or
  // a status code; the log lines are the library's only account of why.
  class ErrorCapture {
   public:
    ErrorCapture();
    ~ErrorCapture();
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;
    // The collected lines, trimmed; `fallback` when the library logged none.
    std::string text(const std::string& fallback) const;

   private:
    std::string m_lines;
    std::string* m_previous;
  };
};

}  // namespace vantrell
