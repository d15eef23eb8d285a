// Mail triggers against a real dovecot started by tests/servers/dovecot.sh:
// unseen mail starts runs with its subject, sender and body and stays unseen;
// the password travels only inside TLS, on 993 or after STARTTLS.

#include "automation_test_support.h"
#include "imap_test_support.h"

#include "qstring_print.h"

#include "platform/imap_mailbox.h"
#include "workflow/graph/node_types.h"

#include <QFile>

#include <optional>

#include <gtest/gtest.h>

using namespace vantrell;
using test::AutomationRig;
using test::GraphBuilder;
using test::ImapServer;
using test::TrustedTestCertificate;
using Json = nlohmann::ordered_json;

namespace {

// How long a fetch waits for a silent server: only a hang should reach it.
const std::chrono::milliseconds kServerWait(test::kHangGuardMs);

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
    // The plain port is upgraded with STARTTLS, whose certificate is checked.
    trust.emplace(server.caFile);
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
  std::optional<TrustedTestCertificate> trust;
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

  ASSERT_TRUE(test::waitUntil([&] { return rig.finishedRuns() >= 1; })) << rig.texts().join("\n").toStdString();
  EXPECT_TRUE(rig.texts().contains(ExecutionEngine::kSuccessLine)) << rig.texts().join("\n").toStdString();
  EXPECT_EQ(saved("_out_subject"), QString::fromUtf8("Rechnung für März"));
  EXPECT_EQ(saved("_out_from"), "juergen@example.org");
  EXPECT_EQ(saved("_out_body"), QString::fromUtf8("Betrag: 12,50 €"));  // the line break before a boundary is the boundary's

  // Still unseen: the next poll finds it again.
  ASSERT_TRUE(test::waitUntil([&] { return rig.finishedRuns() >= 2; }));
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
  ASSERT_TRUE(test::waitUntil([&] { return rig.lines.size() == 2; }));
  test::letTimePass(5000);  // more failed polls of each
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
    trust.reset();
  }
  void trustTestCertificate() { trust.emplace(server.caFile); }
};

TEST_F(ImapTlsTest, ReadsMailOverTlsOnlyFromATrustedServer) {
  server.deliver("tls-user", kMessage);
  const ImapAccount account{"localhost", 993, "tls-user", server.password, "INBOX"};
  // Not trusted (the system's authorities do not know the run's certificate): refused.
  EXPECT_THROW(test::awaitTask(fetchUnseenMail(account, kServerWait)), std::exception);

  trustTestCertificate();
  const QList<MailMessage> mail = test::awaitTask(fetchUnseenMail(account, kServerWait));
  ASSERT_EQ(mail.size(), 1);
  EXPECT_EQ(mail[0].subject, QString::fromUtf8("Rechnung für März"));
  EXPECT_EQ(mail[0].from, "juergen@example.org");

  // The name must match the certificate too.
  const ImapAccount byOtherName{"127.0.0.2", 993, "tls-user", server.password, "INBOX"};
  EXPECT_THROW(test::awaitTask(fetchUnseenMail(byOtherName, kServerWait)), std::exception);
}

TEST_F(ImapTriggerTest, OnThePlainPortStartTlsCarriesTheLoginAndTheCertificateIsChecked) {
  server.deliver("starttls-user", kMessage);
  const ImapAccount account{"localhost", server.plainPort.toInt(), "starttls-user", server.password, "INBOX"};
  const QList<MailMessage> mail = test::awaitTask(fetchUnseenMail(account, kServerWait));
  ASSERT_EQ(mail.size(), 1);
  EXPECT_EQ(mail[0].subject, QString::fromUtf8("Rechnung für März"));
  EXPECT_EQ(mail[0].body, QString::fromUtf8("Betrag: 12,50 €"));

  // Without trust in the run's certificate the upgrade fails, and no login follows.
  trust.reset();
  const ImapAccount untrusted{"localhost", server.plainPort.toInt(), "starttls-untrusted", server.password, "INBOX"};
  EXPECT_THROW(test::awaitTask(fetchUnseenMail(untrusted, kServerWait)), std::exception);
  EXPECT_TRUE(test::waitUntil([&] { return server.logText().contains("starttls-user"); }));
  EXPECT_FALSE(server.logText().contains("starttls-untrusted")) << server.logText().toStdString();
}

// A server without any TLS: the trigger says why and the password stays home.
TEST(ImapWithoutTlsTest, TheClientRefusesBeforeLoginAndSaysWhy) {
  const ImapServer plain = ImapServer::read(QStringLiteral(VANTRELL_IMAP_NOTLS_STATE));
  ASSERT_FALSE(plain.plainPort.isEmpty()) << "the IMAP server fixture without TLS is not running";
  AutomationRig rig(true, std::chrono::milliseconds(100));
  GraphBuilder b("Mail in clear");
  b.add(node_types::imapTrigger, {{"host", "localhost"}, {"port", plain.plainPort.toStdString()},
                                  {"user", "clear-user"}, {"password", plain.password.toStdString()}});
  rig.store(b.graph());
  rig.sync();
  ASSERT_TRUE(test::waitUntil([&] { return !rig.lines.isEmpty(); }));
  const QString expected = "The mail server localhost:" + plain.plainPort +
                           " offers no TLS (STARTTLS); the password is not sent in clear.";
  ASSERT_EQ(rig.lines.size(), 1);
  EXPECT_TRUE(rig.lines[0].isError);
  EXPECT_TRUE(rig.lines[0].text.contains(AutomationService::kMailCheckPrefix)) << rig.lines[0].text.toStdString();
  EXPECT_TRUE(rig.lines[0].text.endsWith(expected)) << rig.lines[0].text.toStdString();
  EXPECT_TRUE(rig.started.isEmpty());

  // Dovecot saw connections end without a single authentication attempt.
  ASSERT_TRUE(test::waitUntil([&] { return plain.logText().contains("no auth attempts"); }))
      << plain.logText().toStdString();
  const QString log = plain.logText();
  EXPECT_FALSE(log.contains("clear-user")) << log.toStdString();
  EXPECT_FALSE(log.contains("auth failed")) << log.toStdString();
  EXPECT_FALSE(log.contains(plain.password)) << log.toStdString();
}

}  // namespace
