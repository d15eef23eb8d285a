#pragma once

// A dovecot started by tests/servers/dovecot.sh, as the mail tests see it.

#include "wait_until.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace vantrell::test {

// What tests/servers/dovecot.sh wrote about a running server.
struct ImapServer {
  QString tlsPort, plainPort, caFile, password, root, log;

  static ImapServer read(const QString& stateDir = QStringLiteral(VANTRELL_IMAP_STATE)) {
    ImapServer s;
    QFile env(stateDir + QStringLiteral("/imap.env"));
    if (!env.open(QIODevice::ReadOnly)) return s;
    for (const QByteArray& line : env.readAll().split('\n')) {
      const qsizetype eq = line.indexOf('=');
      if (eq < 0) continue;
      const QByteArray key = line.left(eq);
      const QString value = QString::fromUtf8(line.mid(eq + 1));
      if (key == "IMAP_TLS_PORT") s.tlsPort = value;
      if (key == "IMAP_PLAIN_PORT") s.plainPort = value;
      if (key == "IMAP_CA_FILE") s.caFile = value;
      if (key == "IMAP_PASSWORD") s.password = value;
      if (key == "IMAP_ROOT") s.root = value;
      if (key == "IMAP_LOG") s.log = value;
    }
    return s;
  }

  void deliver(const QString& user, const QByteArray& message) const {
    QProcess lda;
    lda.start(QStringLiteral("/bin/bash"), {QStringLiteral(VANTRELL_IMAP_SCRIPT), QStringLiteral("deliver"),
                                            QStringLiteral(VANTRELL_IMAP_STATE), user});
    ASSERT_TRUE(lda.waitForStarted(kHangGuardMs));
    lda.write(message);
    lda.closeWriteChannel();
    ASSERT_TRUE(lda.waitForFinished(kHangGuardMs));
    ASSERT_EQ(lda.exitCode(), 0) << lda.readAllStandardError().toStdString();
  }

  // The maildir flags of each stored message of the user ("" for one still in new/).
  QStringList flags(const QString& user) const {
    QStringList out;
    QDirIterator it(root + "/mail/" + user, {"*"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      if (path.contains("/new/")) out << QString();
      else if (path.contains("/cur/")) out << path.section(":2,", 1);
    }
    return out;
  }

  QString logText() const {
    QFile f(log);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
};

// Makes the run's certificate trusted by every TLS connection of the process
// (as an authority the user installed would be) until it goes.
class TrustedTestCertificate {
 public:
  explicit TrustedTestCertificate(const QString& caFile) : m_saved(QSslConfiguration::defaultConfiguration()) {
    QSslConfiguration config = m_saved;
    config.addCaCertificates(caFile);
    QSslConfiguration::setDefaultConfiguration(config);
  }
  ~TrustedTestCertificate() { QSslConfiguration::setDefaultConfiguration(m_saved); }
  TrustedTestCertificate(const TrustedTestCertificate&) = delete;
  TrustedTestCertificate& operator=(const TrustedTestCertificate&) = delete;

 private:
  QSslConfiguration m_saved;
};

}  // namespace vantrell::test
