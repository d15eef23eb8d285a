#pragma once

// The scripted inference server of tests/servers/inference, for tests whose
// target names it (SERVERS inference) and defines VANTRELL_SERVER_STATE.
// QTcpServer: such targets link Qt6::Network.

#include <QFile>
#include <QString>
#include <QTcpServer>
#include <QUuid>

#include <gtest/gtest.h>

namespace vantrell::test {

// The base URL of one of the server's scripts (see inference_server.py),
// e.g. http://127.0.0.1:PORT/cut/v1.
inline QString scriptedInferenceBase(const QString& script) {
  QFile file(QStringLiteral(VANTRELL_SERVER_STATE "/inference/port"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "the scripted inference server runs";
  return QStringLiteral("http://127.0.0.1:%1/%2/v1").arg(QString::fromUtf8(file.readAll()).trimmed(), script);
}

// A token of its own for the scripts that count requests ("busy-2-<token>").
inline QString scriptToken() { return QUuid::createUuid().toString(QUuid::Id128).left(12); }

// A loopback port nothing listens on: it was free a moment ago and is closed
// again, so a connection to it is refused.
inline quint16 closedLoopbackPort() {
  QTcpServer probe;
  EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  return probe.serverPort();
}

}  // namespace vantrell::test
