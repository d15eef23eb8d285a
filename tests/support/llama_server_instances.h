#pragma once

// The real llama-server instances of tests/servers/llama_server, for tests
// whose target names them (SERVERS llama LOCKS inference) and defines
// VANTRELL_SERVER_STATE.

#include <QFile>
#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

namespace vantrell::test {

// The base URL of one instance: "chat" (tiny-llama, 4 slots) or "embed"
// (tiny-embed in embedding mode), e.g. http://127.0.0.1:PORT/v1.
inline QString llamaServerBase(const QString& instance) {
  QFile file(QStringLiteral(VANTRELL_SERVER_STATE "/llama/") + instance + QStringLiteral("-port"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "llama-server runs";
  return QStringLiteral("http://127.0.0.1:%1/v1").arg(QString::fromUtf8(file.readAll()).trimmed());
}

// Whether `text` is an answer the chat instance's grammar allows: one or more
// letters, spaces, full stops and commas.
inline bool isGrammarAnswer(const QString& text) {
  static const QRegularExpression allowed(QStringLiteral("\\A[a-zA-Z .,]+\\z"));
  return allowed.match(text).hasMatch();
}

}  // namespace vantrell::test
