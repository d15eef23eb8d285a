// vantrell-cli generate with the model's own template and --show-prompt, on
// the tiny models. The prompt comes before the answer, so each run is left
// once its prompt is out: the random model's answer would only take time.

#include "test_env.h"
#include "wait_until.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

using vantrell::test::waitUntil;

TEST(CliGenerateTest, ShowPromptPrintsThePromptInTheChosenTemplateBeforeTheAnswer) {
  struct Case {
    const char* name;
    QString model;
    QString format;
    QString prompt;
    QString note;  // on standard error before the prompt; empty: nothing there
  };
  const QString tiny = QStringLiteral(VANTRELL_TINY_LLAMA_PATH);
  const QString plain = QStringLiteral(VANTRELL_TINY_PLAIN_PATH);
  const Case cases[] = {
      {"the model's own (phi-3)", tiny, "auto", "<|user|>\nHi<|end|>\n<|assistant|>\n", ""},
      {"a fixed format", tiny, "mistral", "[INST] Hi [/INST]", ""},
      {"a model without its own template", plain, "AUTO", "<|user|>\nHi<|end|>\n<|assistant|>\n",
       "vantrell-cli: the model has no chat template of its own; the prompt is in chatML\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QProcess cli;
    cli.start(QStringLiteral(VANTRELL_CLI),
              {"generate", "--model", c.model, "--format", c.format, "--show-prompt", "--temperature", "0", "Hi"});
    QString out;
    ASSERT_TRUE(waitUntil([&] {
      out += QString::fromUtf8(cli.readAllStandardOutput());
      return out.size() >= c.prompt.size() || cli.state() == QProcess::NotRunning;
    })) << "no prompt came";
    EXPECT_TRUE(out.startsWith(c.prompt)) << out.toStdString() << cli.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(cli.readAllStandardError()), c.note);
    cli.kill();
    cli.waitForFinished(vantrell::test::kHangGuardMs);
  }
}

TEST(CliGenerateTest, AnUnknownFormatIsABadArgument) {
  QProcess cli;
  cli.start(QStringLiteral(VANTRELL_CLI),
            {"generate", "--model", QStringLiteral(VANTRELL_TINY_LLAMA_PATH), "--format", "own", "Hi"});
  ASSERT_TRUE(cli.waitForFinished(vantrell::test::kHangGuardMs));
  EXPECT_EQ(cli.exitCode(), 2);
  EXPECT_TRUE(QString::fromUtf8(cli.readAllStandardError()).contains("unknown format: own"));
}

}  // namespace
