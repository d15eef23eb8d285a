// Recorded runs of the directory and mail nodes against the real test servers
// (tests/servers): the values each port carried are in the record, while the
// password, typed in clear or kept in its "ENC:" form, is nowhere: not in the
// record, not in what `runs show` prints, not in the store file or its -wal.
#include "automation_test_support.h"
#include "imap_test_support.h"

#include "qstring_print.h"
#include "cli_run_support.h"
#include "recorded_values.h"

#include "core/detach.h"
#include "platform/preferences_store.h"
#include "settings/settings_providers.h"
#include "storage/app_database.h"
#include "workflow/graph/node_types.h"
#include "workflow/graph/workflow_json.h"
#include "workflow/nodes/crypto_utils.h"
#include "workflow/runlog/log_service.h"
#include "workflow/runlog/run_history.h"
#include "workflow/runlog/runlog_providers.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace vantrell;
using namespace vantrell::test;
using Json = nlohmann::ordered_json;

namespace {

struct Secret {
  const char* name;
  QString typed;  // as the workflow holds it
  QString clear;  // what the server is given
};

QString serverFile(const QString& server, const QString& name) {
  return QStringLiteral(VANTRELL_SERVER_STATE "/") + server + u'/' + name;
}

// Neither the clear password nor the stored form (nor a long piece of it) in `text`.
void expectNoSecret(const QByteArray& text, const Secret& secret, const char* where) {
  SCOPED_TRACE(where);
  EXPECT_FALSE(text.contains(secret.clear.toUtf8()));
  EXPECT_FALSE(text.contains(secret.typed.toUtf8()));
  if (secret.typed.startsWith(QStringLiteral("ENC:")))
    EXPECT_FALSE(text.contains(secret.typed.mid(4, 24).toUtf8()));
}

TEST(RecordedConnectorTest, TheDirectoryQueryIsRecordedPerPortWithoutItsBindPassword) {
  // The installation's key where the desktop keeps it, so that the command
  // line runner decrypts the stored form as the window would.
  PreferencesStore preferences(PreferencesStore::defaultPath());
  const CryptoUtils crypto(CryptoUtils::keyFromPreferences(preferences));
  const QString password = QStringLiteral("ldap-s3cret");  // the test directory's (tests/servers/slapd)
  const Secret secrets[] = {{"typed in clear", password, password}, {"kept as ENC:", crypto.encrypt(password), password}};
  const QList<QPair<QString, QString>> trust{{"LDAPTLS_CACERT", serverFile("ldap", "ca.pem")}};

  QStringList shown;
  QList<QPair<QString, QString>> filterAndQuery;  // per run: the filter node and the query node
  for (const Secret& secret : secrets) {
    SCOPED_TRACE(secret.name);
    GraphBuilder b(QStringLiteral("Directory lookup"));
    const QString filter = b.add(node_types::textInput, Json{{"text", "(uid=jdoe)"}});
    const QString query = b.add(node_types::ldapQuery, Json{{"host", "127.0.0.1"}, {"port", "636"},
                                                            {"bind_dn", "cn=admin,dc=vantrell,dc=test"},
                                                            {"password", secret.typed.toStdString()},
                                                            {"base_dn", "ou=people,dc=vantrell,dc=test"},
                                                            {"filter", "(uid=nobody)"}});
    b.connect(filter, "_out_text", query, "_in_filter");
    const QString file = test::freshDir(QStringLiteral("ldapflow")) + QStringLiteral("/flow.json");
    {
      QFile out(file);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly));
      out.write(toJsonText(b.graph()).toUtf8());
    }
    const CliResult run = runCli({"run", "--log-to-db", file}, trust);
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    filterAndQuery.append({filter, query});
  }

  auto db = std::make_shared<AppDatabase>();  // the store the runner recorded into
  const QList<RecordedRun> runs = awaitTask(db->listRuns(QString(), 0));
  ASSERT_EQ(runs.size(), 2);
  for (int i = 0; i < 2; ++i) {
    const Secret& secret = secrets[i];
    const auto& [filter, query] = filterAndQuery[i];
    SCOPED_TRACE(secret.name);
    std::optional<RecordedRunDetail> detail;  // the run whose graph has this query node
    for (const RecordedRun& run : runs) {
      std::optional<RecordedRunDetail> candidate = awaitTask(db->getRun(run.id));
      if (candidate && nodeOf(*candidate, query)) detail = std::move(candidate);
    }
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->run.outcome(), QStringLiteral("success")) << detail->run.error.toStdString();
    EXPECT_EQ(valueOf(nodeOf(*detail, filter)->outputs, filter + "_out_text"), QStringLiteral("\"(uid=jdoe)\""));
    const RecordedNode* node = nodeOf(*detail, query);
    ASSERT_TRUE(node);
    EXPECT_FALSE(node->error);
    // The filter the query took in overrides its setting: the record shows the one used.
    EXPECT_EQ(valueOf(node->inputs, query + "_in_filter"), QStringLiteral("\"(uid=jdoe)\""));
    const QString entries = valueOf(node->outputs, query + "_out_json");
    EXPECT_TRUE(entries.contains(QStringLiteral("jdoe@vantrell.test"))) << entries.toStdString();
    EXPECT_FALSE(entries.contains(QStringLiteral("bsmith")));
    EXPECT_TRUE(node->settingsJson.contains(QStringLiteral("\"password\":\"•••\""))) << node->settingsJson.toStdString();
    EXPECT_TRUE(node->settingsJson.contains(QStringLiteral("cn=admin,dc=vantrell,dc=test")));
    expectNoSecret(node->settingsJson.toUtf8(), secret, "node settings");
    expectNoSecret(detail->run.snapshotJson.toUtf8(), secret, "snapshot");

    const CliResult show = runCli({"runs", "show", detail->run.id});
    ASSERT_EQ(show.exitCode, 0) << show.err.toStdString();
    EXPECT_TRUE(show.out.contains(QStringLiteral("jdoe@vantrell.test"))) << show.out.toStdString();
    expectNoSecret(show.out.toUtf8(), secret, "runs show");
  }
  const QByteArray onDisk = storeBytes(db->path());
  awaitTask(db->close());
  const QByteArray closed = storeBytes(db->path());
  for (const Secret& secret : secrets) {
    expectNoSecret(onDisk, secret, "store and -wal");
    expectNoSecret(closed, secret, "store once closed");
  }
}

TEST(RecordedConnectorTest, TheMailTriggersRunIsRecordedPerPortWithoutItsPassword) {
  const test::ImapServer server = test::ImapServer::read();
  ASSERT_FALSE(server.plainPort.isEmpty()) << "the IMAP server fixture is not running";
  test::TrustedTestCertificate trust(server.caFile);  // STARTTLS on the plain port checks it
  test::AutomationRig rig(true, std::chrono::milliseconds(100));
  // The run log and its records go to the documents folder's store, where
  // `runs show` reads them; the rig's own store holds the workflows, and so
  // their passwords as they were saved.
  auto records = std::make_shared<AppDatabase>();
  rig.container.preset(logServiceProvider, std::make_shared<LogService>(records));
  const CryptoUtils crypto(CryptoUtils::keyFromPreferences(*rig.container.read(settingsPreferencesProvider)));
  const Secret secrets[] = {{"typed in clear", server.password, server.password},
                            {"kept as ENC:", crypto.encrypt(server.password), server.password}};
  const QByteArray message =
      "From: Accounts <accounts@example.org>\r\n"
      "To: someone@localhost\r\n"
      "Subject: Invoice 7\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n\r\n"
      "Amount due: 12.50\r\n";

  struct Flow {
    QString workflowId, trigger, amount;
  };
  QList<Flow> flows;
  for (const Secret& secret : secrets) {
    const QString user = QStringLiteral("recorded-%1").arg(flows.size());
    server.deliver(user, message);
    GraphBuilder b(QStringLiteral("Invoices by mail"));
    const QString trigger = b.add(node_types::imapTrigger, Json{{"host", "localhost"},
                                                                {"port", server.plainPort.toStdString()},
                                                                {"user", user.toStdString()},
                                                                {"password", secret.typed.toStdString()}});
    const QString amount = b.add(node_types::regexExtractor, Json{{"pattern", "[0-9]+\\.[0-9]+"}});
    b.connect(trigger, "_out_body", amount, "_in_txt");
    flows.append({rig.store(b.graph()), trigger, amount});
  }
  rig.sync();
  // The mail stays unseen, so the polls go on starting runs: the first one of
  // each workflow is enough.
  const auto recorded = [&](const Flow& flow) {
    for (const RecordedRun& run : awaitTask(records->listRuns(flow.workflowId, 0)))
      if (run.finished()) return run.id;
    return QString();
  };
  ASSERT_TRUE(test::waitUntil([&] { return !recorded(flows[0]).isEmpty() && !recorded(flows[1]).isEmpty(); }))
      << rig.texts().join("\n").toStdString();
  rig.service.reset();
  awaitTask(waitForDetachedTasks());
  awaitTask(records->flush());

  QStringList runIds;
  for (int i = 0; i < 2; ++i) {
    const Flow& flow = flows[i];
    SCOPED_TRACE(secrets[i].name);
    const QString runId = recorded(flow);
    runIds << runId;
    const std::optional<RecordedRunDetail> detail = awaitTask(records->getRun(runId));
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->run.outcome(), QStringLiteral("success")) << detail->run.error.toStdString();
    EXPECT_EQ(detail->run.triggerNodeId, flow.trigger);
    const RecordedNode* trigger = nodeOf(*detail, flow.trigger);
    const RecordedNode* amount = nodeOf(*detail, flow.amount);
    ASSERT_TRUE(trigger && amount);
    EXPECT_EQ(valueOf(trigger->outputs, flow.trigger + "_out_subject"), QStringLiteral("\"Invoice 7\""));
    EXPECT_EQ(valueOf(trigger->outputs, flow.trigger + "_out_from"), QStringLiteral("\"accounts@example.org\""));
    EXPECT_TRUE(valueOf(trigger->outputs, flow.trigger + "_out_body").startsWith(QStringLiteral("\"Amount due: 12.50")));
    EXPECT_TRUE(valueOf(amount->inputs, flow.amount + "_in_txt").startsWith(QStringLiteral("\"Amount due: 12.50")));
    EXPECT_EQ(valueOf(amount->outputs, flow.amount + "_out_val"), QStringLiteral("\"12.50\""));
    EXPECT_TRUE(trigger->settingsJson.contains(QStringLiteral("\"password\":\"•••\""))) << trigger->settingsJson.toStdString();
    EXPECT_TRUE(detail->run.triggerPayloadJson.contains(QStringLiteral("Invoice 7")));
    expectNoSecret(trigger->settingsJson.toUtf8(), secrets[i], "node settings");
    expectNoSecret(detail->run.snapshotJson.toUtf8(), secrets[i], "snapshot");
    expectNoSecret(detail->run.triggerPayloadJson.toUtf8(), secrets[i], "trigger payload");
  }
  const QByteArray onDisk = storeBytes(records->path());
  awaitTask(records->close());
  const QByteArray closed = storeBytes(records->path());
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(secrets[i].name);
    const CliResult show = runCli({"runs", "show", runIds[i]});
    ASSERT_EQ(show.exitCode, 0) << show.err.toStdString();
    EXPECT_TRUE(show.out.contains(QStringLiteral("Invoice 7"))) << show.out.toStdString();
    expectNoSecret(show.out.toUtf8(), secrets[i], "runs show");
    expectNoSecret(onDisk, secrets[i], "store and -wal");
    expectNoSecret(closed, secrets[i], "store once closed");
  }
}

}  // namespace
