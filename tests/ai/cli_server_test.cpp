// vantrell-cli generate and embed with --server, against the scripted
// inference server: the answer, the key from the environment (and nowhere
// in the output), the server's faults, and arguments that do not fit.

#include "cli_process.h"
#include "scripted_inference_server.h"
#include "test_env.h"
#include "wait_until.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

using vantrell::test::scriptedInferenceBase;

using vantrell::test::CliResult;

// The key is the one in the environment; none when it is not given.
CliResult cli(const QStringList& args, const QString& key = QString()) {
  // The variable is passed on every run, even without a key, so that the outcome does not depend
  // on one set in the caller's shell.
  return vantrell::test::runCli(args, {{QStringLiteral("VANTRELL_API_KEY"), key.isEmpty() ? QString() : key}});
}

TEST(CliServerTest, GenerateAndEmbedTalkToTheServer) {
  const CliResult answer = cli({"generate", "--server", scriptedInferenceBase("ok"), "Hi"});
  EXPECT_EQ(answer.exitCode, 0) << answer.err.toStdString();
  EXPECT_EQ(answer.out, "Hello world\n") << "the model is the first the server lists";
  const CliResult vector = cli({"embed", "--server", scriptedInferenceBase("ok"), "--server-model", "tiny-two", "abc"});
  EXPECT_EQ(vector.exitCode, 0) << vector.err.toStdString();
  // Only the length and the start of the value line are compared; the numbers themselves are left
  // open.
  EXPECT_TRUE(vector.out.startsWith("dimension: 8\nfirst values: ")) << vector.out.toStdString();
}

TEST(CliServerTest, TheKeyComesFromTheEnvironmentAndNeverShows) {
  const CliResult served =
      cli({"generate", "--server", scriptedInferenceBase("key"), "--server-model", "m", "Hi"}, "sekret");
  EXPECT_EQ(served.exitCode, 0) << served.err.toStdString();
  EXPECT_EQ(served.out, "Hello world\n");
  // The wrong key is a distinctive string, so the search through the output below cannot hit it by
  // chance in ordinary message text.
  const CliResult refused =
      cli({"generate", "--server", scriptedInferenceBase("key"), "--server-model", "m", "Hi"}, "not-the-key-4711");
  // A request the server refuses ends with status 1, unlike the status 2 that the bad arguments
  // further down give.
  EXPECT_EQ(refused.exitCode, 1);
  // The whole of standard error is compared, not a fragment: it must hold the program's
  // explanation, the HTTP status and the server's own words, and anything printed besides would
  // fail the test.
  EXPECT_EQ(refused.err.toStdString(),
            ("vantrell-cli: Exception: The inference server at " + scriptedInferenceBase("key") +
             " refused the request: the API key is missing or wrong (HTTP 401): invalid api key\n")
                .toStdString());
  // Both runs are searched because success and refusal take different paths to the output; a key
  // could slip into the answer of one or the error text of the other.
  for (const CliResult& run : {served, refused}) {
    EXPECT_FALSE(run.out.contains("sekret") || run.err.contains("sekret"));
    EXPECT_FALSE(run.out.contains("not-the-key-4711") || run.err.contains("not-the-key-4711"));
  }
}

TEST(CliServerTest, ArgumentsThatDoNotFitAreBadArguments) {
  struct Case {
    QStringList args;
    // A fragment of the expected message, so the wording around it can change without touching the
    // table.
    QString error;
  };
  // No row uses the scripted server and x.gguf is never created: the arguments themselves must be
  // refused, before a model or a connection matters. The last row gives neither source, the "not
  // both" rows give two, and the others pair an option with the wrong source or use an unsupported
  // URL scheme.
  const Case cases[] = {
      {{"generate", "--server", "http://h/v1", "--model", "x.gguf", "Hi"}, "not both"},
      {{"generate", "--server-model", "m", "--model", "x.gguf", "Hi"}, "--server-model needs --server URL"},
      {{"generate", "--server", "ftp://h/v1", "Hi"}, "--server needs an http or https URL"},
      {{"generate", "--server", "http://h/v1", "--show-prompt", "Hi"}, "are for --model"},
      {{"embed", "--server", "http://h/v1", "--model", "x.gguf", "Hi"}, "not both"},
      {{"embed", "Hi"}, "--model FILE or --server URL is required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const CliResult run = cli(c.args);
    // Checked together with the message, since the status alone would not tell which rule refused
    // the arguments.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains(c.error)) << run.err.toStdString();
  }
}

}  // namespace
