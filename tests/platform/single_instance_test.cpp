#include "local_instances.h"
#include "test_env.h"
#include "wait_until.h"

#include "platform/desktop/single_instance.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QThread>
#include <QtConcurrent>

#include <atomic>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace vantrell;
using Claim = SingleInstance::Claim;
using test::claimElsewhere;
using test::leaveStaleSocket;

namespace {

QString freshSocketPath() { return test::freshDir(QStringLiteral("instance")) + QStringLiteral("/vantrell.instance"); }

TEST(SingleInstanceTest, TheSecondStartAsksTheFirstToComeForwardAndEnds) {
  const QString path = freshSocketPath();
  SingleInstance first(path);
  QSignalSpy asked(&first, &SingleInstance::activationRequested);
  ASSERT_EQ(first.claim(), Claim::primary);
  EXPECT_TRUE(first.isListening());
  // Only the user may connect.
  EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
            QFile::Permissions());

  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    EXPECT_EQ(claimElsewhere(path), Claim::secondary);
    EXPECT_EQ(asked.count(), start);
  }
  EXPECT_TRUE(first.isListening());
}

// The window's thread may be busy for a long while (building its first
// screen, loading a model on a slow machine); a later start must not take
// that for a hung program and refuse to start.
TEST(SingleInstanceTest, ALaterStartIsAnsweredWhileTheWindowsThreadIsBusy) {
  const QString path = freshSocketPath();
  SingleInstance first(path);
  QSignalSpy asked(&first, &SingleInstance::activationRequested);
  ASSERT_EQ(first.claim(), Claim::primary);

  // This thread stands for the busy window: it does not return to its event
  // loop until the later start has its answer.
  QFuture<Claim> later = QtConcurrent::run([path] {
    SingleInstance instance(path);
    return instance.claim(test::kHangGuardMs);
  });
  later.waitForFinished();
  EXPECT_EQ(later.result(), Claim::secondary);
  // The window comes forward once its thread is free again.
  EXPECT_TRUE(test::waitUntil([&] { return asked.count() == 1; }));
}

TEST(SingleInstanceTest, ASocketLeftByACrashDoesNotBlockTheNextStart) {
  const QString path = freshSocketPath();
  leaveStaleSocket(path);
  ASSERT_TRUE(QFileInfo::exists(path));

  SingleInstance next(path);
  QSignalSpy asked(&next, &SingleInstance::activationRequested);
  ASSERT_EQ(next.claim(), Claim::primary);
  ASSERT_TRUE(next.isListening()) << next.listenError().toStdString();
  // The socket in place is the new one: a later start reaches it.
  EXPECT_EQ(claimElsewhere(path), Claim::secondary);
  EXPECT_EQ(asked.count(), 1);
}

TEST(SingleInstanceTest, AHungInstanceIsNotTakenOverNorTakenForAnAnswer) {
  const QString path = freshSocketPath();
  // Accepts connections (the kernel does that for it) but never replies.
  QLocalServer hung;
  ASSERT_TRUE(hung.listen(path));
  EXPECT_EQ(claimElsewhere(path, 300), Claim::unanswered);
  EXPECT_TRUE(hung.isListening());
  EXPECT_TRUE(QFileInfo::exists(path));
}

TEST(SingleInstanceTest, WhatIsNotARequestIsDroppedAndTheNextRequestStillServed) {
  const QString path = freshSocketPath();
  SingleInstance first(path);
  QSignalSpy asked(&first, &SingleInstance::activationRequested);
  ASSERT_EQ(first.claim(), Claim::primary);

  for (const QByteArray& junk : {QByteArray("quit\n"), QByteArray(200, 'x')}) {
    SCOPED_TRACE(junk.left(8).toStdString());
    QLocalSocket socket;
    socket.connectToServer(path);
    ASSERT_TRUE(socket.waitForConnected(test::kHangGuardMs));
    socket.write(junk);
    socket.flush();
    EXPECT_TRUE(test::waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_TRUE(socket.readAll().isEmpty());
  }
  EXPECT_EQ(asked.count(), 0);
  EXPECT_EQ(claimElsewhere(path), Claim::secondary);
  EXPECT_EQ(asked.count(), 1);
}

TEST(SingleInstanceTest, StartsAtTheSameMomentLeaveExactlyOneRunning) {
  // Without serialising ask-then-listen, a slower start unlinks a faster
  // one's live socket as stale and both run.
  constexpr int kStarts = 6;
  for (int round = 0; round < 15; ++round) {
    SCOPED_TRACE(round);
    const QString path = freshSocketPath();
    QThreadPool pool;
    pool.setMaxThreadCount(kStarts);
    std::atomic<int> ready{0};
    std::atomic<int> claimed{0};
    QList<QFuture<std::pair<Claim, std::shared_ptr<SingleInstance>>>> starts;
    for (int i = 0; i < kStarts; ++i)
      starts << QtConcurrent::run(&pool, [path, &ready, &claimed] {
        // All threads leave the gate together.
        ++ready;
        while (ready.load() < kStarts) std::this_thread::yield();
        auto instance = std::make_shared<SingleInstance>(path);
        // No start gives up on the lock or on an answer early, however long
        // a busy machine keeps the others: giving up is what lets two run.
        const Claim claim = instance->claim(test::kHangGuardMs);
        ++claimed;
        // The one that runs answers the later ones from its own thread and
        // posts their requests to this one, as the program does. Kept until
        // all are done: a listener must not simply be gone.
        while (claimed.load() < kStarts) {
          QCoreApplication::processEvents();
          QThread::msleep(2);
        }
        return std::make_pair(claim, instance);
      });
    int primaries = 0;
    for (auto& start : starts) {
      start.waitForFinished();
      primaries += start.result().first == Claim::primary;
    }
    EXPECT_EQ(primaries, 1);
  }
}

TEST(SingleInstanceTest, TheDefaultSocketIsPerUserInTheRuntimeFolder) {
  const QString path = SingleInstance::defaultServerPath();
  EXPECT_TRUE(path.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('/'))) << path.toStdString();
  EXPECT_TRUE(QFileInfo(path).fileName().contains(QString::number(::getuid()))) << path.toStdString();
}

}  // namespace
