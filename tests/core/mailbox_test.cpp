// Values sent from worker threads reach one coroutine on the receiving thread,
// in order, then the close (or its error); a receiver that goes away first
// leaves its senders harmless.

#include "core/mailbox.h"

#include <QCoreApplication>
#include <QThread>

#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "await_task.h"

using namespace vantrell;

namespace {

struct Received {
  std::vector<int> values;
  std::vector<bool> onReceivingThread;
};

QCoro::Task<Received> receiveAll(Mailbox<int>& mailbox) {
  Received got;
  while (true) {
    std::optional<int> value = co_await mailbox.next();
    if (!value) break;
    got.values.push_back(*value);
    got.onReceivingThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
  }
  co_return got;
}

TEST(MailboxTest, ValuesFromAWorkerArriveInOrderOnTheReceivingThreadThenTheClose) {
  constexpr int kCount = 2000;
  Mailbox<int> mailbox;
  std::thread worker([out = mailbox.sender()] {
    for (int i = 0; i < kCount; ++i) out.send(i);
    out.close();
    out.send(-1);  // after the close: dropped
  });
  const Received got = test::awaitTask(receiveAll(mailbox));
  worker.join();
  ASSERT_EQ(got.values.size(), size_t(kCount));
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(got.values[size_t(i)], i);
  for (bool onThread : got.onReceivingThread) EXPECT_TRUE(onThread);
}

TEST(MailboxTest, ACloseWithAnErrorRethrowsItAfterTheValuesSentBefore) {
  Mailbox<int> mailbox;
  std::thread worker([out = mailbox.sender()] {
    out.send(7);
    out.close(std::make_exception_ptr(std::runtime_error("worker failed")));
    out.close();  // only the first close counts
  });
  worker.join();
  std::optional<int> first = test::awaitTask([&]() -> QCoro::Task<std::optional<int>> {
    co_return co_await mailbox.next();
  }());
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, 7);
  EXPECT_THROW(test::awaitTask([&]() -> QCoro::Task<std::optional<int>> { co_return co_await mailbox.next(); }()),
               std::runtime_error);
}

TEST(MailboxTest, AWakeUpPostedToAReceiverThatWentAwayIsDropped) {
  std::optional<Mailbox<int>> mailbox(std::in_place);
  const Mailbox<int>::Sender out = mailbox->sender();
  bool resumed = false;
  auto waiting = [&]() -> QCoro::Task<void> {
    co_await mailbox->next();
    resumed = true;
  }();
  out.send(1);  // posts the wake-up; the receiver goes before it is delivered
  mailbox.reset();
  std::thread worker([out] {
    for (int i = 0; i < 100; ++i) out.send(i);
    out.close();
  });
  worker.join();
  QCoreApplication::processEvents();
  EXPECT_FALSE(resumed);
}

}  // namespace
