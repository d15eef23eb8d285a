/*
 * Runs the LDAP query node against a live test directory and checks its JSON output, log lines and
 * error texts. The first two tests are tables of cases that call runLdapQuery in this process
 * through runNode; their settings come from directorySettings, with single fields changed where a
 * case needs it. The last test starts the command line runner as a separate process, because trust
 * in the certificate authority comes from an environment variable that the fixture has already set
 * for this process.
 */
#include "connector_test_support.h"

#include "workflow/graph/node_types.h"

#include "engine_test_support.h"

#include <algorithm>

using namespace vantrell;
using namespace vantrell::test;

namespace {

// The test directory (tests/servers/slapd, entries in ldap_entries.ldif).
// 127.0.0.1 is named in the server certificate.
Json directorySettings(const QString& port, const Json& filter) {
  // The port is passed as text, so a case can also try a value that is not a number. The filter is
  // a Json, so it can be null as well as a string.
  return Json{{"host", "127.0.0.1"},
              {"port", port.toStdString()},
              {"bind_dn", "cn=admin,dc=vantrell,dc=test"},
              {"password", "ldap-s3cret"},
              {"base_dn", "ou=people,dc=vantrell,dc=test"},
              {"filter", filter}};
}

// The expected entries are parsed and dumped again before they are compared, but values inside an
// attribute keep their order: the two mail addresses must come back as listed here.
const char* const kJdoe =
    R"({"objectClass":["inetOrgPerson"],"uid":["jdoe"],"cn":["John Doe"],"sn":["Doe"],)"
    R"("mail":["jdoe@vantrell.test","john.doe@vantrell.test"]})";
// Text values as UTF-8, the photo (not UTF-8) as Base64.
const char* const kAmuller =
    R"({"objectClass":["inetOrgPerson"],"uid":["amuller"],"cn":["Anna Müller"],"sn":["Müller"],)"
    R"("jpegPhoto":["/9j/AP8="]})";
const char* const kBsmith = R"({"objectClass":["inetOrgPerson"],"uid":["bsmith"],"cn":["Bob Smith"],"sn":["Smith"]})";

class LdapQueryNodeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Trust the certificate authority made for this run (libldap reads it
    // when it first starts).
    qputenv("LDAPTLS_CACERT", serverFile(QStringLiteral("ldap"), QStringLiteral("ca.pem")).toUtf8());
  }
};

TEST_F(LdapQueryNodeTest, SearchesWithTheInputFilterOrTheSettingOverPlainOrTls) {
  struct Case {
    QString name;
    QString port;  // the setting
    Json filterSetting;
    // With nullopt the input is left out altogether, which is a different case from an input that
    // is present but holds an empty string.
    std::optional<Json> filterInput;
    // The port the log must name once the setting has been read: "636" gives 636, and "ldaps"
    // gives 389.
    int connectedPort;
    QString usedFilter;
    QString json;
    int hits;
  };
  const QList<Case> cases{
      // 636 is LDAPS: the server speaks only TLS there.
      {"setting filter over LDAPS", "636", "(uid=jdoe)", std::nullopt, 636, "(uid=jdoe)",
       QStringLiteral("[") + kJdoe + "]", 1},
      {"input overrides setting", "636", "(uid=jdoe)", Json("(uid=amuller)"), 636, "(uid=amuller)",
       QStringLiteral("[") + kAmuller + "]", 1},
      {"empty input falls back", "389", "(uid=bsmith)", Json(""), 389, "(uid=bsmith)",
       QStringLiteral("[") + kBsmith + "]", 1},
      {"non-numeric port is 389", "ldaps", "(objectClass=inetOrgPerson)", std::nullopt, 389,
       "(objectClass=inetOrgPerson)", QStringLiteral("[%1,%2,%3]").arg(kJdoe, kAmuller, kBsmith), 3},
      {"no match", "389", "(uid=nobody)", std::nullopt, 389, "(uid=nobody)", "[]", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    NodeInputs inputs;
    if (c.filterInput) inputs.insert(QStringLiteral("_in_filter"), *c.filterInput);
    const NodeRun r = runNode(node_types::ldapQuery, runLdapQuery, directorySettings(c.port, c.filterSetting), inputs);
    // Ends the whole test at the first failing case, because the lines below dereference outputs
    // that a failed run need not have.
    ASSERT_FALSE(r.error) << r.error->toStdString();
    // The entries come in the directory's order, which is its own choice:
    // compared without order.
    const auto entries = [](const QString& text) {
      // Each entry becomes one string and the strings are sorted, so [b, a] and [a, b] compare
      // equal. A vector keeps duplicates, so an entry returned twice still fails the comparison.
      std::vector<std::string> list;
      for (const Json& e : Json::parse(text.toStdString())) list.push_back(e.dump());
      std::sort(list.begin(), list.end());
      return list;
    };
    EXPECT_EQ(entries(*r.out("_out_json")), entries(c.json));
    EXPECT_EQ(r.out("_out_json")->contains(u' '), c.json.contains(u' '));  // compact
    // The whole list is compared, so an extra or missing line fails too. The "ldaps" case must log
    // port 389, its own filter and then 3 hits.
    EXPECT_EQ(r.log, (QStringList{QStringLiteral("   -> 🏢 Connecting to LDAP 127.0.0.1:%1...").arg(c.connectedPort),
                                  "   -> 🏢 Searching in ou=people,dc=vantrell,dc=test for: " + c.usedFilter,
                                  QStringLiteral("   -> 🏢 LDAP query successful! %1 hits.").arg(c.hits)}));
  }
}

TEST_F(LdapQueryNodeTest, FailuresCarryTheNodeMessageAndNeverThePassword) {
  struct Case {
    QString name;
    Json settings;
    QString error;  // exact, or the start when `exact` is false
    bool exact;
    // Shows how far the run got: 1 means it stopped after the connecting line, 2 means the
    // searching line was logged as well. A wrong password therefore has to fail before the search
    // is announced, while a missing filter fails after it.
    int logLines;
  };
  Json wrongPassword = directorySettings("636", "(uid=jdoe)");
  wrongPassword["password"] = "wrong-pass-9";
  // A null filter with no input to replace it leaves the node nothing to search with.
  Json noFilter = directorySettings("389", nullptr);
  Json noServer = directorySettings("1389", "(uid=jdoe)");
  Json unknownBase = directorySettings("389", "(uid=jdoe)");
  unknownBase["base_dn"] = "ou=nowhere,dc=vantrell,dc=test";
  const QList<Case> cases{
      {"wrong password", wrongPassword, "Exception: LDAP Error: Invalid credentials", true, 1},
      {"no filter", noFilter, "Exception: LDAP Error: Exception: No search filter given.", true, 2},
      {"bad filter", directorySettings("389", "(uid=jdoe"), "Exception: LDAP Error: Bad search filter", false, 2},
      {"unknown base", unknownBase, "Exception: LDAP Error: No such object", false, 2},
      {"no server", noServer, "Exception: LDAP Error: Can't contact LDAP server", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    const NodeRun r = runNode(node_types::ldapQuery, runLdapQuery, c.settings);
    ASSERT_TRUE(r.error);
    // Exact cases compare the full text. The others fix only the start, so detail that follows it
    // does not matter.
    if (c.exact)
      EXPECT_EQ(*r.error, c.error);
    else
      EXPECT_TRUE(r.error->startsWith(c.error)) << r.error->toStdString();
    // "s3cret" is the tail of the regular password, so even a partly shown password is caught.
    // Both passwords are looked for in each case, whichever one was used.
    EXPECT_FALSE(r.error->contains(QLatin1String("s3cret")) || r.error->contains(QLatin1String("wrong-pass-9")));
    EXPECT_EQ(r.log.size(), c.logLines) << r.log.join(u'\n').toStdString();
  }
  // The log names an absent filter as such.
  const NodeRun r = runNode(node_types::ldapQuery, runLdapQuery, noFilter);
  // value(1) yields an empty string when the log is too short, so a missing line shows up as a
  // mismatch and not as an out-of-range access.
  EXPECT_EQ(r.log.value(1), "   -> 🏢 Searching in ou=people,dc=vantrell,dc=test for: null");
}

// In a process that does not trust the run's certificate authority, LDAPS
// fails on the certificate; plain LDAP on 389 is unaffected.
TEST_F(LdapQueryNodeTest, TheCommandLineRunnerChecksTheServerCertificate) {
  struct Case {
    QString port;
    std::optional<QString> caFile;  // LDAPTLS_CACERT, removed when none
    bool succeeds;
  };
  const QString ca = serverFile(QStringLiteral("ldap"), QStringLiteral("ca.pem"));
  // The second case differs from the first only in the missing authority, and the third shows that
  // the same missing authority does no harm on plain LDAP. Together they tie the failure to the
  // certificate check.
  const QList<Case> cases{{"636", ca, true}, {"636", std::nullopt, false}, {"389", std::nullopt, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE((c.port + " " + c.caFile.value_or("untrusted")).toStdString());
    GraphBuilder b(QStringLiteral("LDAP flow"));
    b.add(node_types::ldapQuery, directorySettings(c.port, "(uid=jdoe)"));
    // The variable is handed to the runner's process, so the value the fixture set for this
    // process does not decide the result.
    const CliRun r = runCli(b.graph(), {{QStringLiteral("LDAPTLS_CACERT"), c.caFile.value_or(QString())}});
    EXPECT_EQ(r.exitCode, c.succeeds ? 0 : 1) << r.out.toStdString();
    // Compares two truth values: the success line must be there when the case succeeds and must be
    // absent when it fails.
    EXPECT_EQ(r.out.contains("   -> 🏢 LDAP query successful! 1 hits.\n"), c.succeeds) << r.out.toStdString();
    if (!c.succeeds) {
      EXPECT_TRUE(r.out.contains("LDAP Error: ")) << r.out.toStdString();
    }
  }
}

}  // namespace
