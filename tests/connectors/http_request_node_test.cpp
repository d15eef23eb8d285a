/*
 * Sends real requests from the HTTP request node to a local test server and checks the node's
 * outputs, log and errors. The server's /echo path returns what it received as JSON, so the tests
 * compare what arrived and not what the node meant to send. request builds the settings and the
 * optional body input for most tests; the error cases pass their settings to runNode directly.
 */
#include "connector_test_support.h"

#include "workflow/graph/node_types.h"

using namespace vantrell;
using namespace vantrell::test;

namespace {

QString baseUrl() {
  // The server's port is read from its state file on each call; trimming removes white space
  // around the number, which would break the URL.
  return QStringLiteral("http://127.0.0.1:") +
         QString::fromLatin1(readBytes(serverFile(QStringLiteral("http"), QStringLiteral("port"))).trimmed());
}

NodeRun request(const QString& method, const QString& path, const Json& headers,
                const std::optional<QString>& body = std::nullopt) {
  NodeInputs inputs;
  // Without a body the input is left out altogether, which is different from an empty text.
  if (body) inputs.insert(QStringLiteral("_in_body"), Json(body->toStdString()));
  return runNode(node_types::httpRequest, runHttpRequest,
                 Json{{"method", method.toStdString()}, {"url", (baseUrl() + path).toStdString()}, {"headers", headers}},
                 inputs);
}

TEST(HttpRequestNodeTest, MethodBodyAndContentTypeAsTheServerSeesThem) {
  struct Case {
    QString method;
    // The setting is JSON written as text, so the raw strings below are parsed by the node and not
    // by the test.
    Json headers;  // the setting's text, or null for none
    std::optional<QString> body;
    QString seenMethod;
    QString seenBody;
    std::optional<QString> seenContentType;
  };
  const QString text = QStringLiteral("Grüße ✓");
  // A content type without a charset gets "; charset=utf-8" added, one that names a charset is
  // kept, and application/json is left as it is. Header names match in any case, as the
  // content-type row shows.
  const QList<Case> cases{
      {"GET", nullptr, std::nullopt, "GET", "", std::nullopt},
      // Only the exact texts POST and PUT send a body.
      {"DELETE", nullptr, text, "GET", "", std::nullopt},
      {"post", nullptr, text, "GET", "", std::nullopt},
      {"POST", nullptr, text, "POST", text, "text/plain; charset=utf-8"},
      {"PUT", R"({"Content-Type": "text/csv"})", text, "PUT", text, "text/csv; charset=utf-8"},
      {"POST", R"({"content-type": "application/xml"})", text, "POST", text, "application/xml; charset=utf-8"},
      {"POST", R"({"Content-Type": "text/html; charset=iso-8859-1"})", text, "POST", text,
       "text/html; charset=iso-8859-1"},
      {"POST", R"({"Content-Type": "application/json"})", R"({"a":"ü"})", "POST", R"({"a":"ü"})",
       "application/json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.method + " " + QString::fromStdString(c.headers.dump())).toStdString());
    const NodeRun r = request(c.method, QStringLiteral("/echo"), c.headers, c.body);
    ASSERT_FALSE(r.error) << r.error->toStdString();
    EXPECT_EQ(r.out("_out_status"), "200");
    const Json seen = Json::parse(r.out("_out_data")->toStdString());
    EXPECT_EQ(QString::fromStdString(seen["method"]), c.seenMethod);
    EXPECT_EQ(QString::fromStdString(seen["body"]), c.seenBody);
    // Comparing hex pins the bytes themselves: ü has to arrive as c3bc, whatever the server made
    // of the text.
    EXPECT_EQ(QString::fromStdString(seen["body_hex"]), QString::fromLatin1(c.seenBody.toUtf8().toHex()));
    const auto type = seen["headers"].find("content-type");
    const std::optional<QString> seenType =
        type == seen["headers"].end() ? std::nullopt : std::optional<QString>(QString::fromStdString(*type));
    EXPECT_EQ(seenType, c.seenContentType);
    // The log repeats the method as it was set, so the DELETE row logs DELETE although the server
    // saw GET.
    EXPECT_EQ(r.log, (QStringList{"   -> 🌐 HTTP " + c.method + ": " + baseUrl() + "/echo", "   -> 🌐 Response: 200"}));
  }
}

TEST(HttpRequestNodeTest, HeadersReachTheServer) {
  const NodeRun r = request("GET", "/echo", R"({"X-Token": "abc 123", "Accept": "application/json"})");
  ASSERT_FALSE(r.error) << r.error->toStdString();
  const Json seen = Json::parse(r.out("_out_data")->toStdString());
  // The echo lists header names in lower case, so X-Token is looked up as x-token.
  EXPECT_EQ(seen["headers"]["x-token"], "abc 123");
  EXPECT_EQ(seen["headers"]["accept"], "application/json");
}

// An error status is a result and not a failure: 404 and 400 arrive in _out_status with their
// bodies, and the workflow can branch on them.
TEST(HttpRequestNodeTest, EveryStatusSucceedsAndBodiesAreDecodedByCharset) {
  struct Case {
    QString path;
    QString status;
    QString data;
  };
  const QList<Case> cases{
      {"/missing", "404", "Nothing here ✗"},
      {"/latin1", "200", "été"},  // no charset: Latin-1
      {"/utf8-json", "200", R"({"name":"Müller ✓"})"},
      {"/utf16", "200", "héllo ✓"},
      {"/unknown", "400", "unknown path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    const NodeRun r = request("GET", c.path, nullptr);
    ASSERT_FALSE(r.error) << r.error->toStdString();
    EXPECT_EQ(r.out("_out_status"), c.status);
    EXPECT_EQ(r.out("_out_data"), c.data);
    // value(1) gives an empty string if the second log line is missing, so the check fails without
    // an out-of-range access.
    EXPECT_EQ(r.log.value(1), "   -> 🌐 Response: " + c.status);
  }
}

// Errors raised while the request is prepared or sent are wrapped in "HTTP Request Error:". A
// missing URL is reported without that wrapping, and an empty text and null count as the same.
TEST(HttpRequestNodeTest, BadHeadersUrlsAndTransportErrorsFail) {
  struct Case {
    QString name;
    Json settings;
    QString error;  // exact, or the start when `exact` is false
    bool exact;
  };
  const std::string echo = (baseUrl() + "/echo").toStdString();
  const QList<Case> cases{
      {"numeric header", Json{{"url", echo}, {"headers", R"({"X-Count": 5})"}},
       "Exception: HTTP Request Error: Exception: The value of header 'X-Count' must be a string, found: number", true},
      {"headers not an object", Json{{"url", echo}, {"headers", R"(["a"])"}},
       "Exception: HTTP Request Error: Exception: The headers must be a JSON object, found: array", true},
      {"headers not JSON", Json{{"url", echo}, {"headers", "{nope"}}, "Exception: HTTP Request Error: ", false},
      {"header with a line break", Json{{"url", echo}, {"headers", R"({"X-A": "a\r\nX-B: b"})"}},
       "Exception: HTTP Request Error: Exception: The header 'X-A' contains a line break.", true},
      {"no URL", Json{{"url", ""}}, "Exception: HTTP Request: No URL provided!", true},
      {"missing URL", Json{{"url", nullptr}}, "Exception: HTTP Request: No URL provided!", true},
      {"nobody listening", Json{{"url", "http://127.0.0.1:9/x"}}, "Exception: HTTP Request Error: Connection refused",
       true},
      {"unknown scheme", Json{{"url", "gopher://127.0.0.1/x"}}, "Exception: HTTP Request Error: ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    const NodeRun r = runNode(node_types::httpRequest, runHttpRequest, c.settings);
    ASSERT_TRUE(r.error);
    if (c.exact)
      EXPECT_EQ(*r.error, c.error);
    else
      EXPECT_TRUE(r.error->startsWith(c.error)) << r.error->toStdString();
    // A failed run must leave no outputs, not even a status.
    EXPECT_TRUE(r.outputs.isEmpty());
  }
}

TEST(HttpRequestNodeTest, ResponsesAbove64MiBFailInsteadOfFillingMemory) {
  const NodeRun fits = request("GET", "/big?mib=2", nullptr);
  ASSERT_FALSE(fits.error) << fits.error->toStdString();
  // The size counts characters, here 2 * 1024 * 1024 = 2097152, one for each byte of the body.
  EXPECT_EQ(fits.out("_out_data")->size(), 2 * 1024 * 1024);

  // One MiB above the limit is enough to fail, and the error replaces the body instead of cutting
  // it short.
  const NodeRun tooLarge = request("GET", "/big?mib=65", nullptr);
  ASSERT_TRUE(tooLarge.error);
  EXPECT_EQ(*tooLarge.error, "Exception: HTTP Request Error: Exception: The response is larger than 64 MiB.");
}

}  // namespace
