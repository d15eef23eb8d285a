// vantrell-cli models check, run as a process on the generated models and on
// files that are no model.

#include "cli_process.h"
#include "test_env.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using vantrell::test::CliResult;
using vantrell::test::runCli;

// The weights of the generated models, counted from their shapes.
constexpr qint64 kPhi3Vocab = 32064, kBertVocab = 30522;
// A layer has two norm vectors, query and output matrices, key and value matrices at half width
// (32 against 64) and three feed-forward matrices, none with biases: 36992 weights. Separate input
// and output vocabulary matrices and a final norm bring the total to 4178240.
constexpr qint64 llamaParameters() {
  const qint64 embd = 64, kv = 32, ff = 128, layers = 2;
  const qint64 layer = 2 * embd + 2 * embd * embd + 2 * embd * kv + 3 * embd * ff;
  return 2 * kPhi3Vocab * embd + embd + layers * layer;
}
// Unlike the llama count, the matrices and norms here carry biases, hence the added embd and ff
// terms. A layer comes to 1183872 weights; the token, type and position tables and one more norm
// bring the total to 14286336.
constexpr qint64 bertParameters() {
  const qint64 embd = 384, ff = 768, ctx = 512, layers = 2;
  const qint64 layer = 4 * (embd * embd + embd) + 2 * embd + (embd * ff + ff) + (ff * embd + embd) + 2 * embd;
  return kBertVocab * embd + 2 * embd + ctx * embd + 2 * embd + layers * layer;
}

// The exact count, then millions to two decimals: 4178240 becomes "4178240 (4.18 M)".
QString millions(qint64 n) { return QStringLiteral("%1 (%2 M)").arg(n).arg(double(n) / 1e6, 0, 'f', 2); }

TEST(ModelsCliTest, CheckPrintsWhatAModelFileHolds) {
  struct Case {
    const char* path;
    QStringList lines;
  };
  // The two embedding models differ in name and prefixes but not in architecture or size, so the
  // last case shows that the prefixes depend on the model. A text generation model gets no prefix
  // lines at all.
  const Case cases[] = {
      {VANTRELL_TINY_LLAMA_PATH,
       {"file: tiny-llama.gguf", "name: vantrell-tiny-llama", "architecture: llama", "kind: text generation",
        "parameters: " + millions(llamaParameters()), "context length: 4096", "embedding length: 64",
        "chat template: yes"}},
      {VANTRELL_TINY_EMBED_PATH,
       {"file: tiny-embed.gguf", "name: vantrell-tiny-embed", "architecture: bert", "kind: embedding",
        "parameters: " + millions(bertParameters()), "context length: 512", "embedding length: 384",
        "chat template: no", "query prefix: none", "passage prefix: none"}},
      {VANTRELL_TINY_EMBED_NOMIC_PATH,
       {"file: tiny-embed-nomic.gguf", "name: nomic-embed-text-v1.5", "architecture: bert", "kind: embedding",
        "parameters: " + millions(bertParameters()), "context length: 512", "embedding length: 384",
        "chat template: no", "query prefix: \"search_query: \"", "passage prefix: \"search_document: \""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const CliResult r = runCli({"models", "check", c.path});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The whole output is compared, so an extra, missing or reordered line fails, as does a
    // missing final newline.
    EXPECT_EQ(r.out.toStdString(), (c.lines.join('\n') + '\n').toStdString());
    EXPECT_EQ(r.err, "");
  }
}

TEST(ModelsCliTest, CheckRefusesFilesThatAreNoModelAndExplainsItsArguments) {
  const QString dir = vantrell::test::freshDir();
  const QString text = dir + "/notes.gguf";
  {
    // The inner scope closes the file, so its bytes are written out before the child process reads
    // it.
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<!DOCTYPE html><html><body>Not found</body></html>\n");
  }
  struct Case {
    QStringList args;
    int status;
    QString errStart;
  };
  // Status 1 means the arguments were understood but the file was refused; status 2 means the
  // command line itself was wrong. The first case pins just the program name, since the library
  // words the rest.
  const Case failures[] = {
      {{"models", "check", text}, 1, "vantrell-cli: "},
      {{"models", "check", dir + "/missing.gguf"}, 1, "vantrell-cli: Exception: File not found: " + dir + "/missing.gguf"},
      {{"models", "check", dir}, 1, "vantrell-cli: Exception: Not a file: " + dir},
      {{"models", "check"}, 2, "vantrell-cli: models check needs a FILE\nUsage: vantrell-cli models"},
      {{"models", "check", text, text}, 2, "vantrell-cli: models check takes one FILE; extra: "},
      {{"models", "check", "--fast", text}, 2, "vantrell-cli: unknown option: --fast"},
      {{"models", "weigh", text}, 2, "vantrell-cli: unknown models command: weigh"},
      {{"models"}, 2, "vantrell-cli: no models command given"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const CliResult r = runCli(c.args);
    EXPECT_EQ(r.exitCode, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.startsWith(c.errStart)) << r.err.toStdString();
  }
  // A file that is no GGUF says so in the library's words.
  EXPECT_TRUE(runCli({"models", "check", text}).err.contains("gguf", Qt::CaseInsensitive));

  // Requested help is a success on standard output, whereas the usage text after a missing FILE
  // goes to standard error with status 2.
  for (const QStringList& args : {QStringList{"models", "check", "--help"}, QStringList{"models", "check", "-h"},
                                  QStringList{"models", "--help"}, QStringList{"models", "-h"}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const CliResult r = runCli(args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.startsWith("Usage: vantrell-cli models check FILE\n")) << r.out.toStdString();
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
