#include "single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

namespace vantrell {

namespace {
// A request line is short; anything longer is not one of ours.
constexpr qsizetype kMaxRequest = 64;
}  // namespace

QString SingleInstance::defaultServerPath() {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  return QDir(dir).filePath(QStringLiteral("vantrell-%1.instance").arg(::getuid()));
}

SingleInstance::SingleInstance(QString serverPath, QObject* parent) : QObject(parent), m_path(std::move(serverPath)) {}

SingleInstance::~SingleInstance() {
  if (!m_thread) return;
  QMetaObject::invokeMethod(
      m_context, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
  m_server = nullptr;
  m_thread->quit();
  m_thread->wait();
  delete m_context;
  delete m_thread;
}

bool SingleInstance::isListening() const { return m_listening; }

SingleInstance::Claim SingleInstance::claim(int timeoutMs) {
  // Two starts at the same moment would otherwise both find no server, and
  // the second one's clean-up of a "stale" socket would unlink the first
  // one's live socket. The lock spans ask-then-listen; a lock left by a
  // crashed process is recognised by its dead owner and taken over.
  QLockFile lock(m_path + QStringLiteral(".lock"));
  const bool locked = lock.tryLock(timeoutMs);
  // Without the lock (an unwritable folder, a hung holder) the start goes on:
  // a rare double instance is better than no program at all.

  switch (askRunning(timeoutMs)) {
    case Ask::answered:
      return Claim::secondary;
    case Ask::unanswered:
      return Claim::unanswered;
    case Ask::nobody:
      break;
  }
  listen();
  if (locked) lock.unlock();
  return Claim::primary;
}

SingleInstance::Ask SingleInstance::askRunning(int timeoutMs) const {
  const QDeadlineTimer deadline(timeoutMs);
  QLocalSocket socket;
  socket.connectToServer(m_path);
  // No file, or a file nobody listens on (left by a crash): refused at once.
  if (!socket.waitForConnected(int(deadline.remainingTime()))) return Ask::nobody;
  socket.write(kActivateRequest);
  if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) return Ask::unanswered;
  QByteArray reply;
  while (!reply.contains('\n')) {
    if (!socket.waitForReadyRead(int(deadline.remainingTime()))) return Ask::unanswered;
    reply += socket.readAll();
  }
  return reply == kActivateReply ? Ask::answered : Ask::unanswered;
}

void SingleInstance::listen() {
  m_thread = new QThread;
  m_thread->setObjectName(QStringLiteral("vantrell-instance"));
  m_context = new QObject;
  m_context->moveToThread(m_thread);
  m_thread->start();
  QMetaObject::invokeMethod(
      m_context,
      [this] {
        // Only reached when nobody answered, so a socket file still there is
        // stale: left by a crash, it would make listen() fail.
        QLocalServer::removeServer(m_path);
        m_server = new QLocalServer(m_context);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        QObject::connect(m_server, &QLocalServer::newConnection, m_server, [this] {
          while (QLocalSocket* socket = m_server->nextPendingConnection()) serve(socket);
        });
        if (m_server->listen(m_path)) {
          m_listening = true;
        } else {
          m_listenError = m_server->errorString();
          delete m_server;
          m_server = nullptr;
        }
      },
      Qt::BlockingQueuedConnection);
}

void SingleInstance::serve(QLocalSocket* socket) {
  QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  const auto read = [this, socket] {
    if (socket->state() != QLocalSocket::ConnectedState) return;
    if (!socket->canReadLine()) {
      if (socket->bytesAvailable() > kMaxRequest) socket->abort();
      return;
    }
    const QByteArray line = socket->readLine(kMaxRequest + 1);
    if (line != kActivateRequest) {
      socket->abort();
      return;
    }
    // The window is raised on the thread it belongs to, so the asking
    // process never waits for it. Posted before the confirmation: once the
    // asker has its answer, the request is already in the window's queue.
    QMetaObject::invokeMethod(this, [this] { emit activationRequested(); }, Qt::QueuedConnection);
    socket->write(kActivateReply);
    socket->flush();
    socket->disconnectFromServer();
  };
  QObject::connect(socket, &QLocalSocket::readyRead, socket, read);
  if (socket->bytesAvailable() > 0) read();
}

}  // namespace vantrell
