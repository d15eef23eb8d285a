/*
 * Sends mail through the e-mail node to local SMTP test servers and checks what those servers
 * wrote to disk: one JSON file per mail and a log of login attempts. A test notes the files, and
 * where needed the number of login lines, before it runs the node and afterwards looks only at
 * what was added. Anything else sending to the same servers at that moment would be counted as
 * well, so these tests must not overlap with other senders.
 */
#include "connector_test_support.h"

#include "core/service_container.h"
#include "platform/preferences_store.h"
#include "settings/settings_providers.h"
#include "workflow/graph/node_types.h"
#include "workflow/nodes/crypto_utils.h"

#include <QDir>

#include "test_env.h"

using namespace vantrell;
using namespace vantrell::test;

namespace {

// Looks the port up by the server's name in the file ports.json, so the tests hold no fixed
// numbers for these servers.
int port(const char* server) {
  return readJson(serverFile(QStringLiteral("smtp"), QStringLiteral("ports.json")))[server].get<int>();
}

// The user the test servers accept (tests/servers/smtp_server.py).
Json mailSettings(int serverPort, const QString& subject = QStringLiteral("Report")) {
  return Json{{"host", "localhost"},           {"port", std::to_string(serverPort)},
              {"user", "mailer@vantrell.test"}, {"pass", "mail-s3cret"},
              {"to", "reader@vantrell.test"},   {"subject", subject.toStdString()}};
}

// Sorted by name, which also fixes the order in which newMail returns its results.
QStringList mailFiles() {
  return QDir(serverFile(QStringLiteral("smtp"), QStringLiteral("mail")))
      .entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
}

// What the servers received since `before` (file names of mailFiles()).
QList<Json> newMail(const QStringList& before) {
  QList<Json> mail;
  for (const QString& f : mailFiles())
    if (!before.contains(f)) mail.append(readJson(serverFile(QStringLiteral("smtp"), QStringLiteral("mail/") + f)));
  return mail;
}

QStringList authLog() {
  // No log file yet means no logins so far, not an error.
  if (!QFile::exists(serverFile(QStringLiteral("smtp"), QStringLiteral("auth.log")))) return {};
  // Skipping empty parts keeps the final line break from adding an entry: "a\nb\n" gives two
  // lines, so the size equals the number of logins logged.
  return QString::fromUtf8(readBytes(serverFile(QStringLiteral("smtp"), QStringLiteral("auth.log"))))
      .split(u'\n', Qt::SkipEmptyParts);
}

class SendEmailNodeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qputenv("CURL_CA_BUNDLE", serverFile(QStringLiteral("smtp"), QStringLiteral("ca.pem")).toUtf8());
  }
};

TEST_F(SendEmailNodeTest, TheServerReceivesSenderRecipientSubjectAndBody) {
  struct Case {
    const char* server;
    QString subject;
    QString body;
    // Can differ from the body sent: "Body\r\nTwo" comes back as "Body\nTwo". A line holding a
    // single dot would end the message in SMTP, so the first case shows that it is escaped on the
    // way and restored.
    QString seenBody;  // as the server's MIME parser gives it back
    QString mechanism;
  };
  // This is 89 characters long and partly outside ASCII, so the subject has to be both encoded and
  // folded over several header lines.
  const QString longSubject = QString(40, QChar(u'ä')) + QStringLiteral(" – Wochenbericht ✓ ") + QString(30, u'x');
  const QList<Case> cases{
      {"starttls", "Report", "Plain ASCII text.\n.\nA line with a dot above.", "Plain ASCII text.\n.\nA line with a dot above.",
       "LOGIN"},
      {"starttls", "Grüße ✓", "Hallo Welt\nÄÖÜ ✓ 😀", "Hallo Welt\nÄÖÜ ✓ 😀", "LOGIN"},
      {"starttls", longSubject, "x", "x", "LOGIN"},
      // A server that offers only PLAIN.
      {"plain_auth", "Report", "Body\r\nTwo", "Body\nTwo", "PLAIN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((QString::fromLatin1(c.server) + " " + c.subject).toStdString());
    const QStringList before = mailFiles();
    const NodeRun r = runNode(node_types::sendEmail, runSendEmail, mailSettings(port(c.server), c.subject),
                              {{QStringLiteral("_in_body"), Json(c.body.toStdString())}});
    ASSERT_FALSE(r.error) << r.error->toStdString();
    EXPECT_EQ(r.out("_out_trig"), "DONE");
    EXPECT_EQ(r.log, (QStringList{"   -> 📧 Sending Email to reader@vantrell.test...",
                                  "   -> 📧 Email sent successfully!"}));
    const QList<Json> mail = newMail(before);
    // Exactly one mail must have arrived, so a message sent twice fails here. It also guards the
    // front() call below.
    ASSERT_EQ(mail.size(), 1);
    const Json& m = mail.front();
    EXPECT_EQ(m["server"], c.server);
    EXPECT_EQ(m["tls"], true);
    EXPECT_EQ(QString::fromStdString(m["mechanism"]), c.mechanism);
    // The sender is checked twice: here the bare address given in the SMTP dialogue, and below the
    // From header, which adds a display name.
    EXPECT_EQ(m["mail_from"], "mailer@vantrell.test");
    EXPECT_EQ(m["rcpt_tos"], Json::array({"reader@vantrell.test"}));
    EXPECT_EQ(m["from"], "Vantrell Automation <mailer@vantrell.test>");
    EXPECT_EQ(m["to"], "reader@vantrell.test");
    EXPECT_EQ(QString::fromStdString(m["subject"]), c.subject);
    EXPECT_EQ(m["content_type"], "text/plain");
    EXPECT_EQ(QString::fromStdString(m["body"]), c.seenBody);
    // Encoded words keep the header line within the limits of mail.
    EXPECT_LE(QString::fromStdString(m["raw_subject"]).size(), 78);
  }
}

TEST_F(SendEmailNodeTest, EncryptedPasswordsAreDecrypted) {
  auto prefs = std::make_shared<PreferencesStore>(freshDir() + QStringLiteral("/preferences.ini"));
  ServiceContainer services;
  // The store has to be preset before cryptoProvider is first read. The password is then encrypted
  // with a key from this container, and the node, given the same container, can decrypt it.
  services.preset(settingsPreferencesProvider, prefs);
  Json settings = mailSettings(port("starttls"));
  settings["pass"] = services.read(cryptoProvider)->encrypt(QStringLiteral("mail-s3cret")).toStdString();
  const QStringList before = mailFiles();
  const NodeRun r = runNode(node_types::sendEmail, runSendEmail, settings, {{QStringLiteral("_in_body"), Json("hi")}},
                            &services);
  ASSERT_FALSE(r.error) << r.error->toStdString();
  // The arrival of the mail is the proof of decryption, since the server denies a login with a
  // wrong password.
  EXPECT_EQ(newMail(before).size(), 1);
}

TEST_F(SendEmailNodeTest, FailuresSendNothingAndNeverShowThePassword) {
  struct Case {
    QString name;
    Json settings;
    Json body;
    QString errorStart;
    // Empty means that no login attempt may reach the server at all, so the run has to stop
    // earlier.
    QString loginSeen;  // the server's login log line for this attempt, if any
  };
  Json wrongPassword = mailSettings(port("starttls"));
  wrongPassword["pass"] = "wrong-pass-9";
  Json injected = mailSettings(port("starttls"));
  // Put into a header unchecked, the line break would end the To line and start a Bcc line, adding
  // a recipient. The node has to refuse the address before it logs in.
  injected["to"] = "reader@vantrell.test\r\nBcc: other@vantrell.test";
  const QList<Case> cases{
      // 465 gets no implicit TLS: the node greets in plain text and waits,
      // the server waits for a TLS handshake and gives up.
      {"implicit TLS server on 465", mailSettings(465), "hi", "Exception: SMTP Error: ", ""},
      // Without STARTTLS the node stops before logging in.
      {"server without STARTTLS", mailSettings(port("no_tls")), "hi", "Exception: SMTP Error: ", ""},
      {"wrong password", wrongPassword, "hi", "Exception: SMTP Error: ", "starttls LOGIN mailer@vantrell.test denied"},
      {"line break in the address", injected, "hi", "Exception: SMTP Error: Exception: The recipient address", ""},
      {"empty body", mailSettings(port("starttls")), "", "Exception: Email Node: No Text at Input Port!", ""},
      {"missing body", mailSettings(port("starttls")), nullptr, "Exception: Email Node: No Text at Input Port!", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    const QStringList before = mailFiles();
    // Remembers the length of the log, so that mid() below returns only the lines this attempt
    // added.
    const qsizetype logins = authLog().size();
    NodeInputs inputs;
    // A null body stands for an input that is not supplied; the empty string is supplied as it is.
    // Both must give the same message.
    if (!c.body.is_null()) inputs.insert(QStringLiteral("_in_body"), c.body);
    const NodeRun r = runNode(node_types::sendEmail, runSendEmail, c.settings, inputs);
    ASSERT_TRUE(r.error);
    EXPECT_TRUE(r.error->startsWith(c.errorStart)) << r.error->toStdString();
    EXPECT_FALSE(r.error->contains(QLatin1String("mail-s3cret")) || r.error->contains(QLatin1String("wrong-pass-9")));
    EXPECT_TRUE(newMail(before).isEmpty());
    const QStringList newLogins = authLog().mid(logins);
    // Compares the full list of new lines, so the wrong password must be tried once and not again
    // with another mechanism.
    EXPECT_EQ(newLogins, c.loginSeen.isEmpty() ? QStringList() : QStringList{c.loginSeen});
    EXPECT_TRUE(r.outputs.isEmpty());
  }
}

}  // namespace
