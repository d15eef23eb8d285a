#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <coroutine>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vantrell {

// Carries values from a worker thread to one coroutine on the thread that
// created the mailbox. Senders may run on any thread; the receiving coroutine
// is resumed from that thread's event loop, never from the sender's thread, so
// it sees values in the order they were sent and needs no lock of its own.
//
// Destroying the mailbox (the receiver going away) is safe while senders still
// hold their handle: later sends are kept and dropped with the shared state.
template <typename T>
class Mailbox {
  struct Shared {
    std::mutex mutex;
    std::deque<T> items;          // guarded by mutex
    bool closed = false;          // guarded by mutex
    std::exception_ptr error;     // guarded by mutex
    QObject* home = nullptr;      // guarded by mutex; null once the receiver is gone
    std::coroutine_handle<> waiter;  // guarded by mutex
    bool wakePosted = false;         // guarded by mutex

    // Called with the mutex held. The resumption is posted, never run here:
    // the sender may be a worker thread.
    void wakeLocked(const std::shared_ptr<Shared>& self) {
      if (!waiter || wakePosted || !home) return;
      wakePosted = true;
      QMetaObject::invokeMethod(
          home,
          [self] {
            std::coroutine_handle<> h;
            {
              std::lock_guard lock(self->mutex);
              self->wakePosted = false;
              h = std::exchange(self->waiter, nullptr);
            }
            if (h) h.resume();
          },
          Qt::QueuedConnection);
    }
  };

 public:
  // The sending side: copyable, usable from any thread.
  class Sender {
   public:
    Sender() = default;
    void send(T value) const {
      std::lock_guard lock(m_shared->mutex);
      if (m_shared->closed) return;
      m_shared->items.push_back(std::move(value));
      m_shared->wakeLocked(m_shared);
    }
    // No more values; the receiver gets nullopt after the queued ones, or the
    // error rethrown. Only the first close counts.
    void close(std::exception_ptr error = nullptr) const {
      std::lock_guard lock(m_shared->mutex);
      if (m_shared->closed) return;
      m_shared->closed = true;
      m_shared->error = std::move(error);
      m_shared->wakeLocked(m_shared);
    }
    bool isValid() const { return m_shared != nullptr; }

   private:
    friend class Mailbox;
    explicit Sender(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
    std::shared_ptr<Shared> m_shared;
  };

  Mailbox() : m_home(new QObject), m_shared(std::make_shared<Shared>()) { m_shared->home = m_home.get(); }
  ~Mailbox() {
    {
      std::lock_guard lock(m_shared->mutex);
      m_shared->home = nullptr;
      m_shared->waiter = nullptr;
    }
    // Deleting home also discards a wake-up still posted to it.
  }
  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;

  Sender sender() const { return Sender(m_shared); }

  // co_await mailbox.next(): the next value, or nullopt once closed (after all
  // values sent before the close). A close with an error rethrows it.
  auto next() {
    struct Awaiter {
      std::shared_ptr<Shared> shared;
      bool await_ready() {
        std::lock_guard lock(shared->mutex);
        return !shared->items.empty() || shared->closed;
      }
      bool await_suspend(std::coroutine_handle<> h) {
        std::lock_guard lock(shared->mutex);
        if (!shared->items.empty() || shared->closed) return false;
        shared->waiter = h;
        return true;
      }
      std::optional<T> await_resume() {
        std::lock_guard lock(shared->mutex);
        if (!shared->items.empty()) {
          std::optional<T> value(std::move(shared->items.front()));
          shared->items.pop_front();
          return value;
        }
        if (shared->error) std::rethrow_exception(shared->error);
        return std::nullopt;
      }
    };
    return Awaiter{m_shared};
  }

 private:
  std::unique_ptr<QObject> m_home;  // lives on the receiving thread
  std::shared_ptr<Shared> m_shared;
};

}  // namespace vantrell
