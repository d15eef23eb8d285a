// The mail client against a small scripted IMAP server on loopback, for the
// answers a real server gives rarely or never: bodies as quoted strings or
// NIL, literals too large to take, LOGINDISABLED, bytes slipped in before the
// TLS handshake. It speaks STARTTLS with the certificate of the run's dovecot.

#include "imap_test_support.h"

#include "await_task.h"
#include "qstring_print.h"
#include "wait_until.h"

#include "platform/imap_mailbox.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

#include <memory>
#include <optional>

#include <gtest/gtest.h>

using namespace vantrell;
using test::ImapServer;
using test::TrustedTestCertificate;

namespace {

// The n-th space-separated word of a command line (from n on when `rest`).
QByteArray word(const QByteArray& line, int n, bool rest = false) {
  const QList<QByteArray> words = line.split(' ');
  if (n >= words.size()) return {};
  return rest ? words.mid(n).join(' ') : words[n];
}

// Answers each command from a script; records every line it receives.
class ScriptedImapServer : public QTcpServer {
 public:
  QByteArray capabilitiesInClear = "IMAP4rev1 STARTTLS";
  QByteArray capabilitiesInTls = "IMAP4rev1 AUTH=PLAIN";
  QByteArray afterStartTlsOk;  // sent in clear right after the go-ahead
  QByteArray fetchAnswer;      // untagged responses of UID FETCH
  QList<QByteArray> received;

  explicit ScriptedImapServer(const ImapServer& dovecot) {
    QFile cert(dovecot.root + "/cert.pem"), key(dovecot.root + "/key.pem");
    EXPECT_TRUE(cert.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly));
    m_certificate = QSslCertificate(cert.readAll());
    m_key = QSslKey(key.readAll(), QSsl::Rsa);
    EXPECT_TRUE(listen(QHostAddress::LocalHost, 0));
  }

  ImapAccount account() const { return {"localhost", int(serverPort()), "someone", "Pa55-w0rd", "INBOX"}; }
  bool heard(const QByteArray& verb) const {
    for (const QByteArray& line : received)
      if (word(line, 1).toUpper() == verb) return true;
    return false;
  }

 protected:
  void incomingConnection(qintptr descriptor) override {
    auto* socket = new QSslSocket(this);
    socket->setSocketDescriptor(descriptor);
    socket->setLocalCertificate(m_certificate);
    socket->setPrivateKey(m_key);
    QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
      while (socket->canReadLine()) answer(socket, socket->readLine().trimmed());
    });
    socket->write("* OK scripted server ready\r\n");
  }

 private:
  void answer(QSslSocket* socket, const QByteArray& line) {
    received.append(line);
    const QByteArray tag = word(line, 0);
    const QByteArray verb = word(line, 1, true).toUpper();
    const QByteArray ok = tag + " OK done\r\n";
    if (verb == "CAPABILITY") {
      socket->write("* CAPABILITY " + (socket->isEncrypted() ? capabilitiesInTls : capabilitiesInClear) + "\r\n" + ok);
    } else if (verb == "STARTTLS") {
      socket->write(tag + " OK begin TLS now\r\n" + afterStartTlsOk);
      socket->startServerEncryption();
    } else if (verb.startsWith("SELECT")) {
      socket->write("* 1 EXISTS\r\n" + ok);
    } else if (verb.startsWith("UID SEARCH")) {
      socket->write("* SEARCH 7 8\r\n" + ok);
    } else if (verb.startsWith("UID FETCH")) {
      socket->write(fetchAnswer + ok);
    } else if (verb == "LOGOUT") {
      socket->write("* BYE\r\n" + ok);
      socket->disconnectFromHost();
    } else {
      socket->write(ok);  // LOGIN and anything else
    }
  }

  QSslCertificate m_certificate;
  QSslKey m_key;
};

QByteArray literal(const QByteArray& bytes) { return "{" + QByteArray::number(bytes.size()) + "}\r\n" + bytes; }

const QByteArray kLiteralMail = "Subject: By literal\r\nFrom: a@example.org\r\n\r\nLine one\r\nLine two\r\n";

class ImapMailboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dovecot = ImapServer::read();
    ASSERT_FALSE(dovecot.root.isEmpty()) << "the IMAP server fixture is not running";
    trust.emplace(dovecot.caFile);
    server = std::make_unique<ScriptedImapServer>(dovecot);
  }

  // The client's wait for a silent server is the hang guard unless a case
  // means to wait it out.
  QList<MailMessage> fetch(std::chrono::milliseconds silence = std::chrono::milliseconds(test::kHangGuardMs)) {
    return test::awaitTask(fetchUnseenMail(server->account(), silence));
  }
  QString failure(std::chrono::milliseconds silence = std::chrono::milliseconds(test::kHangGuardMs)) {
    try {
      fetch(silence);
    } catch (const std::exception& e) {
      return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no error>");
  }

  ImapServer dovecot;
  std::optional<TrustedTestCertificate> trust;
  std::unique_ptr<ScriptedImapServer> server;
};

TEST_F(ImapMailboxTest, BodiesAreReadAsLiteralQuotedStringOrNil) {
  struct Case {
    const char* name;
    QByteArray answer;
    QStringList subjects;
  };
  const Case cases[] = {
      {"literal", "* 1 FETCH (UID 7 BODY[] " + literal(kLiteralMail) + ")\r\n", {"By literal"}},
      {"quoted with escapes",
       R"(* 1 FETCH (UID 7 BODY[] "Subject: Say \"hi\" \\ bye"))"
       "\r\n",
       {R"(Say "hi" \ bye)"}},
      {"quoted after a flag list and a quoted date, in lower case",
       R"imap(* 1 FETCH (flags (\Seen "x)") internaldate "17-Jul-1996 02:44:25 -0700" body[] "Subject: late"))imap"
       "\r\n",
       {"late"}},
      {"body before the uid", "* 2 FETCH (BODY[] " + literal(kLiteralMail) + " UID 8)\r\n", {"By literal"}},
      // NIL is no message: left out, the next one still read.
      {"nil, then a quoted one",
       "* 1 FETCH (UID 7 BODY[] NIL)\r\n"
       R"(* 2 FETCH (UID 8 BODY[] "Subject: second"))"
       "\r\n",
       {"second"}},
      {"a literal elsewhere before a quoted body",
       "* 1 FETCH (UID 7 BODY[HEADER.FIELDS (SUBJECT)] " + literal("Subject: head\r\n\r\n") +
           R"( BODY[] "Subject: whole"))"
           "\r\n",
       {"whole"}},
      {"an untagged answer that only mentions FETCH", "* OK [ALERT] no FETCH (BODY[] \"Subject: fake\")\r\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server->fetchAnswer = c.answer;
    QStringList subjects;
    for (const MailMessage& m : fetch()) subjects << m.subject;
    EXPECT_EQ(subjects, c.subjects);
  }
  const QList<MailMessage> literalMail = (server->fetchAnswer = cases[0].answer, fetch());
  ASSERT_EQ(literalMail.size(), 1);
  EXPECT_EQ(literalMail[0].from, "a@example.org");
  EXPECT_EQ(literalMail[0].body, "Line one\r\nLine two\r\n");
}

TEST_F(ImapMailboxTest, ALiteralBeyondTheCapEndsTheSessionAtOnce) {
  const QString tooLarge = QStringLiteral(
      "The mail server sent an item of 52428801 bytes, more than the 50 MB a message may have; the session is ended.");
  struct Case {
    const char* name;
    QByteArray answer;
    QString error;
  };
  const Case cases[] = {
      {"one byte over", "* 1 FETCH (UID 7 BODY[] {52428801}\r\n", tooLarge},
      {"non-synchronising form", "* 1 FETCH (UID 7 BODY[] {52428801+}\r\n", tooLarge},
      {"past any integer", "* 1 FETCH (UID 7 BODY[] {99999999999999999999999}\r\n",
       "The mail server sent an item too large to count, more than the 50 MB a message may have; the session is "
       "ended."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server->fetchAnswer = c.answer;
    // Told at once, not once the silence that would follow has run out: the
    // cap's reason comes, and comes before the client's wait could have ended.
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(failure(), c.error);
    EXPECT_LT(clock.elapsed(), test::kHangGuardMs);
  }
  // Exactly at the cap a literal is still waited for (here until the timeout).
  server->fetchAnswer = "* 1 FETCH (UID 7 BODY[] {52428800}\r\n";
  EXPECT_EQ(failure(std::chrono::seconds(5)), "IMAP server did not answer in time");
}

TEST_F(ImapMailboxTest, ThePasswordIsSentOnlyInsideTlsAndNeverWhenLoginIsDisabled) {
  const QString where = QStringLiteral("localhost:%1").arg(server->serverPort());
  struct Case {
    const char* name;
    QByteArray inClear, inTls, afterOk;
    QString error;  // empty: the poll succeeds
  };
  const Case cases[] = {
      {"no STARTTLS offered", "IMAP4rev1 AUTH=PLAIN", "", "",
       "The mail server " + where + " offers no TLS (STARTTLS); the password is not sent in clear."},
      {"LOGINDISABLED inside TLS", "IMAP4rev1 STARTTLS LOGINDISABLED", "IMAP4rev1 LOGINDISABLED AUTH=PLAIN", "",
       "The mail server " + where + " does not allow LOGIN (LOGINDISABLED); the password is not sent."},
      // What counts is what the server says once TLS is up.
      {"LOGINDISABLED only in clear", "IMAP4rev1 STARTTLS LOGINDISABLED", "IMAP4rev1 AUTH=PLAIN", "", ""},
      {"a line slipped in before the handshake", "IMAP4rev1 STARTTLS", "IMAP4rev1", "* BYE injected\r\n",
       "The mail server " + where + " sent data in clear after STARTTLS; the session is ended."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server->received.clear();
    server->capabilitiesInClear = c.inClear;
    server->capabilitiesInTls = c.inTls;
    server->afterStartTlsOk = c.afterOk;
    server->fetchAnswer = "* 1 FETCH (UID 7 BODY[] \"Subject: fine\")\r\n";
    EXPECT_EQ(failure(), c.error.isEmpty() ? QStringLiteral("<no error>") : c.error);
    EXPECT_EQ(server->heard("LOGIN"), c.error.isEmpty());
  }
}

}  // namespace
