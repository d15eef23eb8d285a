#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <QUrl>

#include <functional>
#include <memory>

namespace vantrell::test {

// A small HTTP/1.1 server on 127.0.0.1 (free port) for download tests. Each
// path answers with its route: a body sent with or without Content-Length,
// optionally cut off after some bytes (the connection is dropped), or an
// error status. Everything runs on the test's event loop.
class LoopbackHttpServer {
 public:
  struct Route {
    QByteArray body;
    bool withLength = true;
    qint64 cutAfter = -1;  // drop the connection after this many body bytes
    int status = 200;
  };

  LoopbackHttpServer() {
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
      while (QTcpSocket* socket = m_server.nextPendingConnection()) accept(socket);
    });
  }

  QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
  void setRoute(const QString& path, Route route) { m_routes.insert(path, std::move(route)); }

  // Stepped: a body's first part goes out at once and each further part (and
  // in the end the close) only on step(), so a test can send each part after
  // the client has made something of the one before. Otherwise the parts go
  // out a moment apart on their own.
  void setStepped(bool stepped) { m_stepped = stepped; }
  void step() {
    QList<std::function<bool()>> going;
    for (const auto& sendNext : m_steps)
      if (sendNext()) going.append(sendNext);
    m_steps = going;
  }
  // Request targets (path and query) in arrival order, and their methods.
  const QStringList& requests() const { return m_requests; }
  const QStringList& methods() const { return m_methods; }
  // The targets of the requests made with one method.
  QStringList requests(const QString& method) const {
    QStringList out;
    for (qsizetype i = 0; i < m_requests.size(); ++i)
      if (m_methods.value(i) == method) out << m_requests[i];
    return out;
  }

 private:
  void accept(QTcpSocket* socket) {
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
      buffer->append(socket->readAll());
      if (!buffer->contains("\r\n\r\n")) return;
      const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
      buffer->clear();
      const QString target = requestLine.size() > 1 ? QString::fromUtf8(requestLine[1]) : QString();
      const QString method = QString::fromUtf8(requestLine.value(0));
      m_requests << target;
      m_methods << method;
      respond(socket, m_routes.value(QUrl(target).path(), Route{QByteArray("not found"), true, -1, 404}),
              method == QLatin1String("HEAD"));
    });
  }

  // The body goes out in parts a moment apart (or stepped), so the client
  // sees it arrive in several reads; a cut route closes the connection after
  // its bytes.
  // A HEAD gets the head alone (a body would be read as the next answer).
  void respond(QTcpSocket* socket, const Route& route, bool headOnly) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + (route.status == 200 ? " OK" : " Error") +
                      "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
    if (route.withLength) head += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n";
    socket->write(head + "\r\n");
    const QByteArray body = headOnly ? QByteArray() : route.cutAfter >= 0 ? route.body.left(route.cutAfter) : route.body;
    auto offset = std::make_shared<qint64>(0);
    // Sends the next part, or closes once all is out; false when nothing is left to do.
    std::function<bool()> sendNext = [socket = QPointer<QTcpSocket>(socket), body, offset] {
      if (!socket) return false;
      if (*offset >= body.size()) {
        socket->disconnectFromHost();
        return false;
      }
      socket->write(body.mid(*offset, kPart));
      *offset += kPart;
      return true;
    };
    if (m_stepped) {
      if (sendNext()) m_steps.append(sendNext);
      return;
    }
    auto* pacer = new QTimer(socket);
    pacer->setInterval(2);
    QObject::connect(pacer, &QTimer::timeout, socket, [pacer, sendNext] {
      if (!sendNext()) pacer->stop();
    });
    pacer->start();
  }

  static constexpr qint64 kPart = 64 * 1024;

  QTcpServer m_server;
  QHash<QString, Route> m_routes;
  QStringList m_requests;
  QStringList m_methods;
  bool m_stepped = false;
  QList<std::function<bool()>> m_steps;  // the stepped bodies still going
};

}  // namespace vantrell::test
