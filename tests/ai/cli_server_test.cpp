// vantrell-cli generate and embed with --server, against the scripted
// inference server: the answer, the key from the environment (and nowhere
// in the output), the server's faults, and arguments that do not fit.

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

struct CliRun {
  int status = -1;
  QString out;
  QString err;
};

CliRun cli(const QStringList& args, const QString& key = QString()) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("VANTRELL_API_KEY");
  if (!key.isEmpty()) env.insert("VANTRELL_API_KEY", key);
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(VANTRELL_CLI), args);
  EXPECT_TRUE(process.waitForFinished(vantrell::test::kHangGuardMs));
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
          QString::fromUtf8(process.readAllStandardError())};
}

TEST(CliServerTest, GenerateAndEmbedTalkToTheServer) {
  const CliRun answer = cli({"generate", "--server", scriptedInferenceBase("ok"), "Hi"});
  EXPECT_EQ(answer.status, 0) << answer.err.toStdString();
  EXPECT_EQ(answer.out, "Hello world\n") << "the model is the first the server lists";
  const CliRun vector = cli({"embed", "--server", scriptedInferenceBase("ok"), "--server-model", "tiny-two", "abc"});
  EXPECT_EQ(vector.status, 0) << vector.err.toStdString();
  EXPECT_TRUE(vector.out.startsWith("dimension: 8\nfirst values: ")) << vector.out.toStdString();
}

TEST(CliServerTest, TheKeyComesFromTheEnvironmentAndNeverShows) {
  const CliRun served =
      cli({"generate", "--server", scriptedInferenceBase("key"), "--server-model", "m", "Hi"}, "sekret");
  EXPECT_EQ(served.status, 0) << served.err.toStdString();
  EXPECT_EQ(served.out, "Hello world\n");
  const CliRun refused =
      cli({"generate", "--server", scriptedInferenceBase("key"), "--server-model", "m", "Hi"}, "not-the-key-4711");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err.toStdString(),
            ("vantrell-cli: Exception: The inference server at " + scriptedInferenceBase("key") +
             " refused the request: the API key is missing or wrong (HTTP 401): invalid api key\n")
                .toStdString());
  for (const CliRun& run : {served, refused}) {
    EXPECT_FALSE(run.out.contains("sekret") || run.err.contains("sekret"));
    EXPECT_FALSE(run.out.contains("not-the-key-4711") || run.err.contains("not-the-key-4711"));
  }
}

TEST(CliServerTest, ArgumentsThatDoNotFitAreBadArguments) {
  struct Case {
    QStringList args;
    QString error;
  };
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
    const CliRun run = cli(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains(c.error)) << run.err.toStdString();
  }
}

}  // namespace
