// Mail triggers against a real dovecot started by tests/servers/dovecot.sh:
// unseen mail starts runs with its subject, sender and body and stays unseen.

#include "automation_test_support.h"

#include "qstring_print.h"

#include "platform/imap_mailbox.h"
#include "workflow/graph/node_types.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslCertificate>

#include <gtest/gtest.h>

using namespace vantrell;
using test::AutomationRig;
using test::GraphBuilder;
using Json = nlohmann::ordered_json;

namespace {

// What tests/servers/dovecot.sh wrote about the running server.
struct ImapServer {
  QString tlsPort, plainPort, caFile, password, root;

  static ImapServer read() {
    ImapServer s;
    QFile env(QStringLiteral(VANTRELL_IMAP_STATE "/imap.env"));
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
    }
    return s;
  }

  void deliver(const QString& user, const QByteArray& message) const {
    QProcess lda;
    lda.start(QStringLiteral("/bin/bash"), {QStringLiteral(VANTRELL_IMAP_SCRIPT), QStringLiteral("deliver"),
                                            QStringLiteral(VANTRELL_IMAP_STATE), user});
    ASSERT_TRUE(lda.waitForStarted());
    lda.write(message);
    lda.closeWriteChannel();
    ASSERT_TRUE(lda.waitForFinished(30000));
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
};

const QByteArray kMessage =
    "From: =?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <juergen@example.org>\r\n"
    "To: someone@localhost\r\n"
    "Subject: =?UTF-8?Q?Rechnung_f=C3=BCr_M=C3=A4rz?=\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/alternative; boundary=\"XX\"\r\n\r\n"
    "--XX\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>html</p>\r\n"
    "--XX\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
    "Betrag: 12,50 =E2=82=AC\r\n--XX--\r\n";

class ImapTriggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = ImapServer::read();
    ASSERT_FALSE(server.plainPort.isEmpty()) << "the IMAP server fixture is not running";
  }

  // A workflow whose mail trigger saves subject, sender and body to files.
  WorkflowGraph mailFlow(const QString& port, const QString& user, const QString& password) {
    out = test::freshDir("mailout");
    GraphBuilder b("Mail in");
    const QString mail = b.add(node_types::imapTrigger, {{"host", "localhost"}, {"port", port.toStdString()},
                                                         {"user", user.toStdString()},
                                                         {"password", password.toStdString()}});
    const char* parts[] = {"_out_subject", "_out_from", "_out_body"};
    for (const char* part : parts) {
      const QString save = b.add(node_types::saveFile, {{"path", (out + "/" + part).toStdString()}});
      b.connect(mail, QString::fromLatin1(part), save, "_in_txt");
    }
    return b.graph();
  }
  QString saved(const char* part) const {
    QFile f(out + "/" + part);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<none>");
  }

  ImapServer server;
  QString out;
};

TEST_F(ImapTriggerTest, UnseenMailStartsARunWithSubjectSenderAndBodyAndStaysUnseen) {
  AutomationRig rig(true, std::chrono::milliseconds(100));
  server.deliver("plain-user", kMessage);
  // Stored under a row id other than the id inside its JSON (as an old or
  // hand-edited row may be): the mail still reaches the trigger's ports.
  WorkflowGraph flow = mailFlow(server.plainPort, "plain-user", server.password);
  flow.id = newUuid();
  rig.storeRaw(QStringLiteral("mail-digest"), toJsonText(flow));
  rig.sync();
  ASSERT_EQ(rig.service->armedMailKeys().size(), 1);

  ASSERT_TRUE(rig.pumpUntil([&] { return rig.finishedRuns() >= 1; }, 15000)) << rig.texts().join("\n").toStdString();
  EXPECT_TRUE(rig.texts().contains(ExecutionEngine::kSuccessLine)) << rig.texts().join("\n").toStdString();
  EXPECT_EQ(saved("_out_subject"), QString::fromUtf8("Rechnung für März"));
  EXPECT_EQ(saved("_out_from"), "juergen@example.org");
  EXPECT_EQ(saved("_out_body"), QString::fromUtf8("Betrag: 12,50 €"));  // the line break before a boundary is the boundary's

  // Still unseen: the next poll finds it again.
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.finishedRuns() >= 2; }, 15000));
  for (const QString& f : server.flags("plain-user")) EXPECT_FALSE(f.contains('S')) << f.toStdString();
}

TEST_F(ImapTriggerTest, AFailingServerIsToldOnceWhileThePollsGoOnAndNothingRuns) {
  AutomationRig rig(true, std::chrono::milliseconds(200));
  server.deliver("wrong-pw", kMessage);
  const QString refused = rig.store(mailFlow(server.plainPort, "wrong-pw", "not-the-password"));
  const QString unreachable = rig.store(mailFlow("1", "wrong-pw", server.password));  // nothing listens there
  rig.sync();
  ASSERT_EQ(rig.service->armedMailKeys().size(), 2);
  // The server answers a wrong password after a delay of its own (2 s).
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.lines.size() == 2; }, 15000));
  rig.pumpUntil([] { return false; }, 5000);  // more failed polls of each
  EXPECT_TRUE(rig.started.isEmpty());

  // One error row per trigger, not one per poll; the record keeps the reason.
  QHash<QString, int> rows;
  for (const auto& line : rig.lines) {
    ASSERT_TRUE(line.isError) << line.text.toStdString();
    EXPECT_TRUE(line.text.contains(": Mail check failed: ")) << line.text.toStdString();
    ++rows[line.workflowId];
  }
  EXPECT_EQ(rows.value(refused), 1);
  EXPECT_EQ(rows.value(unreachable), 1);
  for (const TriggerHealth& health : rig.service->triggerHealth()) {
    EXPECT_TRUE(health.armedAt.isValid());
    EXPECT_TRUE(health.lastError.startsWith(AutomationService::kMailCheckPrefix)) << health.lastError.toStdString();
  }
}

// Port 993 means TLS from the start, with the server's certificate checked.
class ImapTlsTest : public ImapTriggerTest {
 protected:
  void SetUp() override {
    ImapTriggerTest::SetUp();
    if (server.tlsPort.isEmpty()) GTEST_SKIP() << "port 993 needs root";
    saved_ = QSslConfiguration::defaultConfiguration();
  }
  void TearDown() override { QSslConfiguration::setDefaultConfiguration(saved_); }
  void trustTestCertificate() {
    QSslConfiguration config = saved_;
    config.addCaCertificates(server.caFile);
    QSslConfiguration::setDefaultConfiguration(config);
  }
  QSslConfiguration saved_;
};

TEST_F(ImapTlsTest, ReadsMailOverTlsOnlyFromATrustedServer) {
  server.deliver("tls-user", kMessage);
  const ImapAccount account{"localhost", 993, "tls-user", server.password, "INBOX"};
  // Not trusted (the system's authorities do not know the run's certificate): refused.
  EXPECT_THROW(test::awaitTask(fetchUnseenMail(account, std::chrono::seconds(10))), std::exception);

  trustTestCertificate();
  const QList<MailMessage> mail = test::awaitTask(fetchUnseenMail(account, std::chrono::seconds(10)));
  ASSERT_EQ(mail.size(), 1);
  EXPECT_EQ(mail[0].subject, QString::fromUtf8("Rechnung für März"));
  EXPECT_EQ(mail[0].from, "juergen@example.org");

  // The name must match the certificate too.
  const ImapAccount byOtherName{"127.0.0.2", 993, "tls-user", server.password, "INBOX"};
  EXPECT_THROW(test::awaitTask(fetchUnseenMail(byOtherName, std::chrono::seconds(10))), std::exception);
}

}  // namespace
