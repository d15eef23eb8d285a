// vantrell-cli kb import and search with the embeddings of a real
// llama-server (tests/servers/llama_server), as a separate process.

#include "cli_process.h"
#include "knowledge_test_support.h"
#include "llama_server_instances.h"
#include "test_env.h"
#include "wait_until.h"

#include "knowledge/vector_store.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace vantrell;

namespace {

using vantrell::test::CliResult;
using vantrell::test::runCli;

// Runs the command line program as a child process against an embedding server and checks its exit
// codes and printed text. The steps build on each other: the search compares its query with the
// chunks that the import stored, so both commands get their vectors from the same server address.
// A last command gives two sources of embeddings at once and must be refused.
QString embedServer() { return test::llamaServerBase("embed"); }

TEST(KbServerTest, ImportsAndSearchesWithTheServersEmbeddings) {
  // Without this, bookshelves left by an earlier run could give the new one an id other than the
  // expected 1.
  QDir(VectorStore::defaultPath()).removeRecursively();
  const QString file = test::freshDir() + "/manual.txt";
  test::writeFile(file, "The boiler needs a yearly service.\n\nReset the thermostat by holding the button.\n\n"
                        "Invoices are due at the end of the month.\n");
  EXPECT_EQ(runCli({"kb", "create", "Manuals"}).out.trimmed(), "1");
  const CliResult imported =
      runCli({"kb", "import", "Manuals", file, "--embed-server", embedServer(), "--recipe", "regex:\\n"});
  EXPECT_EQ(imported.exitCode, 0) << imported.err.toStdString();
  EXPECT_EQ(imported.out.trimmed(), "embedded 3 of 3 chunks\nimported manual.txt: 3 chunks");
  // The query repeats one chunk word for word, so both have the same vector and the distance
  // prints as 0.0000.
  const CliResult found = runCli({"kb", "search", "Manuals", "Reset the thermostat by holding the button.",
                                  "--embed-server", embedServer(), "--server-model", "tiny-embed", "--top", "1"});
  EXPECT_EQ(found.exitCode, 0) << found.err.toStdString();
  EXPECT_EQ(found.out.trimmed().toStdString(), "0.0000\tmanual.txt\tReset the thermostat by holding the button.");
  const CliResult both =
      runCli({"kb", "search", "Manuals", "x", "--embed-server", embedServer(), "--model", "m.gguf"});
  EXPECT_EQ(both.exitCode, 2);
  EXPECT_TRUE(both.err.contains("give either --model FILE or --embed-server URL, not both")) << both.err.toStdString();
}

}  // namespace
