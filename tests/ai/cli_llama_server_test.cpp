// vantrell-cli generate and embed with --server against a real llama-server
// on the tiny models (tests/servers/llama_server), as a separate process.

#include "cli_process.h"
#include "llama_server_instances.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

using vantrell::test::CliResult;
using vantrell::test::llamaServerBase;
using vantrell::test::runCli;

// No key: the test servers take none, and one from the caller's shell must
// not reach them.
CliResult cli(const QStringList& args) { return runCli(args, {{"VANTRELL_API_KEY", QString()}}); }

TEST(CliLlamaServerTest, GenerateAnswersWithTheServersModel) {
  // No --server-model: the model is the first the server lists.
  const CliResult r = cli({"generate", "--server", llamaServerBase("chat"), "Hi"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  ASSERT_TRUE(r.out.endsWith('\n')) << r.out.toStdString();
  EXPECT_TRUE(vantrell::test::isGrammarAnswer(r.out.chopped(1))) << r.out.toStdString();
}

TEST(CliLlamaServerTest, EmbedPrintsAVectorOfTheModelsLength) {
  const CliResult r = cli({"embed", "--server", llamaServerBase("embed"), "--server-model", "tiny-embed",
                           "The cat sat on the mat."});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2) << r.out.toStdString();
  EXPECT_EQ(lines[0], "dimension: 384") << "tiny-embed's embedding length";
  ASSERT_TRUE(lines[1].startsWith("first values: ")) << lines[1].toStdString();
  const QStringList values = lines[1].mid(14).split(' ');
  EXPECT_EQ(values.size(), 8);
  for (const QString& value : values) {
    bool number = false;
    value.toDouble(&number);
    EXPECT_TRUE(number) << value.toStdString();
  }
}

}  // namespace
