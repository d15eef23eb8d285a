// Passwords kept in the "ENC:" form in the SQL, LDAP, e-mail and mail-trigger
// nodes, refused by the real test servers: neither the password nor its
// stored form may show in the run log, on the command line runner's console
// or in the CSV export of the log.

#include "connector_test_support.h"

#include "automation_test_support.h"
#include "imap_test_support.h"

#include "platform/preferences_store.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"
#include "storage/app_database.h"
#include "workflow/engine/execution_engine.h"
#include "workflow/graph/node_types.h"
#include "workflow/nodes/crypto_utils.h"
#include "workflow/runlog/log_service.h"

#include "scripted_inference_server.h"
#include "test_env.h"

using namespace vantrell;
using namespace vantrell::test;

namespace {

struct Secret {
  QString clear;
  QString stored;  // the "ENC:" form the workflow holds
};

QString exportCsv(const std::shared_ptr<AppDatabase>& db) {
  LogService log(db);
  const QString path = awaitTask(log.exportLogsToCsv());
  EXPECT_FALSE(path.isEmpty()) << "the run log is empty";
  return path.isEmpty() ? QString() : QString::fromUtf8(readBytes(path));
}

TEST(SecretSettingsTest, RefusedPasswordsStayOutOfTheRunLogTheConsoleAndTheCsv) {
  // The installation's key, kept where the desktop keeps it, so the command
  // line runner decrypts as the window would.
  PreferencesStore preferences(PreferencesStore::defaultPath());
  const CryptoUtils crypto(CryptoUtils::keyFromPreferences(preferences));
  const auto secret = [&](const char* clear) { return Secret{clear, crypto.encrypt(clear)}; };
  const Secret sql = secret("pg-Wr0ng-7f3a"), ldap = secret("ldap-Wr0ng-91c2"), smtp = secret("smtp-Wr0ng-5d8e"),
               imap = secret("imap-Wr0ng-3b6f");

  const QList<QPair<QString, QString>> trust{
      {"PGSSLROOTCERT", serverFile("postgres", "ca.pem")},
      {"LDAPTLS_CACERT", serverFile("ldap", "ca.pem")},
      {"CURL_CA_BUNDLE", serverFile("smtp", "ca.pem")},
  };
  const ImapServer dovecot = ImapServer::read();
  ASSERT_FALSE(dovecot.plainPort.isEmpty()) << "the IMAP server fixture is not running";
  const int smtpPort = readJson(serverFile("smtp", "ports.json"))["starttls"].get<int>();

  // One workflow per server: a run ends at its first failing node.
  GraphBuilder sqlFlow("Secret SQL");
  sqlFlow.add(node_types::sqlQuery, {{"host", "localhost"}, {"db", "vantrell_test"}, {"user", "vantrell"},
                                     {"pass", sql.stored.toStdString()}, {"query", "SELECT 1"}});
  GraphBuilder ldapFlow("Secret LDAP");
  ldapFlow.add(node_types::ldapQuery, {{"host", "127.0.0.1"}, {"port", "636"},
                                       {"bind_dn", "cn=admin,dc=vantrell,dc=test"},
                                       {"password", ldap.stored.toStdString()},
                                       {"base_dn", "ou=people,dc=vantrell,dc=test"}, {"filter", "(uid=jdoe)"}});
  // The mail trigger (holding its own password) hands the body to the e-mail node.
  GraphBuilder mailFlow("Secret mail");
  const QString trigger = mailFlow.add(node_types::imapTrigger,
                                       {{"host", "localhost"}, {"port", dovecot.plainPort.toStdString()},
                                        {"user", "secret-user"}, {"password", imap.stored.toStdString()}});
  const QString send = mailFlow.add(node_types::sendEmail, {{"host", "localhost"}, {"port", std::to_string(smtpPort)},
                                                           {"user", "mailer@vantrell.test"},
                                                           {"pass", smtp.stored.toStdString()},
                                                           {"to", "reader@vantrell.test"}, {"subject", "Report"}});
  mailFlow.connect(trigger, "_out_body", send, "_in_body");

  struct Run {
    const char* name;
    WorkflowGraph graph;
    QStringList options;
    QString refusal;  // the server's answer, as the run reports it
  };
  const Run runs[] = {
      {"sql", sqlFlow.graph(), {"--log-to-db"}, "SQL Error: "},
      {"ldap", ldapFlow.graph(), {"--log-to-db"}, "LDAP Error: Invalid credentials"},
      {"mail", mailFlow.graph(), {"--log-to-db", "--payload", trigger + "_out_body=Hello"}, "SMTP Error: "},
  };
  QStringList seen;  // everything a person or a log reader gets to see
  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    const CliRun r = runCli(run.graph, trust, run.options);
    EXPECT_EQ(r.exitCode, 1) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(run.refusal)) << r.out.toStdString();
    seen << r.out << r.err;
  }
  auto cliStore = std::make_shared<AppDatabase>();  // the store the runner logged into
  seen << exportCsv(cliStore);
  const QString cliStorePath = cliStore->path();
  awaitTask(cliStore->close());
  const QByteArray cliStoreBytes = storeBytes(cliStorePath);
  ASSERT_FALSE(cliStoreBytes.isEmpty());

  // The mail trigger's own poll, as the automation runs it, refused by dovecot.
  TrustedTestCertificate trustDovecot(dovecot.caFile);
  AutomationRig rig(true, std::chrono::milliseconds(100));
  const CryptoUtils rigCrypto(CryptoUtils::keyFromPreferences(*rig.container.read(settingsPreferencesProvider)));
  const Secret polled{imap.clear, rigCrypto.encrypt(imap.clear)};
  GraphBuilder pollFlow("Secret poll");
  pollFlow.add(node_types::imapTrigger, {{"host", "localhost"}, {"port", dovecot.plainPort.toStdString()},
                                         {"user", "secret-user"}, {"password", polled.stored.toStdString()}});
  rig.store(pollFlow.graph());
  rig.sync();
  // Dovecot answers a wrong password after a delay of its own (2 s).
  ASSERT_TRUE(test::waitUntil([&] { return !rig.lines.isEmpty(); }));
  rig.service.reset();  // no more polls
  EXPECT_TRUE(rig.lines[0].text.contains("Mail check failed: Exception: IMAP LOGIN failed"))
      << rig.lines[0].text.toStdString();
  for (const auto& line : rig.lines) seen << line.text;
  for (const TriggerHealth& health : awaitTask(rig.db->getTriggerHealth())) seen << health.lastError;
  seen << exportCsv(rig.db);

  const QString all = seen.join(u'\n');
  for (const Secret& s : {sql, ldap, smtp, imap, polled}) {
    SCOPED_TRACE(s.clear.toStdString());
    EXPECT_FALSE(all.contains(s.clear)) << all.toStdString();
    EXPECT_FALSE(all.contains(s.stored)) << all.toStdString();
    // Base64 wraps nothing here, but a cut-off form must not show either.
    EXPECT_FALSE(all.contains(s.stored.mid(4, 24))) << all.toStdString();
    EXPECT_FALSE(cliStoreBytes.contains(s.clear.toUtf8()));
    EXPECT_FALSE(cliStoreBytes.contains(s.stored.mid(4, 24).toUtf8()));
  }
}

// The inference server's API key, set in the settings as a person does, then
// used by `vantrell-cli run` for an agent node: once refused by the server,
// once accepted. Neither the key nor its stored form shows on the console,
// in the run log, or in clear in the preferences file.
TEST(SecretSettingsTest, TheInferenceServersApiKeyStaysOutOfTheConsoleTheRunLogAndThePreferences) {
  const QString path = PreferencesStore::defaultPath();
  auto preferences = std::make_shared<PreferencesStore>(path);
  SettingsNotifier settings(preferences);
  struct Run {
    QString script;
    QString key;
    int exitCode;
    QString shows;  // on stdout
  };
  const Run runs[] = {
      {"unauthorized", "sk-vantrell-0c9e7a41d2b8", 1, "the API key is missing or wrong (HTTP 401)"},
      {"key", "sekret", 0, ExecutionEngine::kSuccessLine},
  };
  GraphBuilder flow("Secret agent");
  const QString data = flow.add(node_types::textInput, {{"text", "Ticket 7"}});
  const QString agent = flow.add(node_types::llmAgent);
  flow.connect(data, "_out_text", agent, "_in_usr");

  QStringList seen;
  QStringList stored;
  for (const Run& run : runs) {
    SCOPED_TRACE(run.script.toStdString());
    settings.setLanguageEngine({.useServer = true,
                                .baseUrl = scriptedInferenceBase(run.script),
                                .sealedApiKey = run.key,
                                .model = "tiny-one"});
    stored << settings.state().languageEngine.sealedApiKey;
    preferences->flush();
    const QByteArray file = readBytes(path);
    EXPECT_FALSE(file.contains(run.key.toUtf8()));
    EXPECT_TRUE(file.contains(stored.last().toUtf8())) << "kept in its encrypted form";
    const CliRun r = runCli(flow.graph(), {}, {"--log-to-db"});
    EXPECT_EQ(r.exitCode, run.exitCode) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(run.shows)) << r.out.toStdString();
    seen << r.out << r.err;
  }
  settings.setLanguageEngine({});
  preferences->flush();

  auto cliStore = std::make_shared<AppDatabase>();
  seen << exportCsv(cliStore);
  const QString cliStorePath = cliStore->path();
  awaitTask(cliStore->close());
  const QByteArray cliStoreBytes = storeBytes(cliStorePath);
  const QString all = seen.join(u'\n');
  for (const Run& run : runs) {
    EXPECT_FALSE(all.contains(run.key)) << all.toStdString();
    EXPECT_FALSE(cliStoreBytes.contains(run.key.toUtf8()));
  }
  for (const QString& form : stored) {
    EXPECT_FALSE(all.contains(form.mid(4, 24))) << all.toStdString();
    EXPECT_FALSE(cliStoreBytes.contains(form.mid(4, 24).toUtf8()));
  }
}

}  // namespace
