// The model's own chat template on the real engine: tiny-llama carries the
// phi-3 template (user and assistant turns only), tiny-llama-plain carries
// none, tiny-llama-broken-template one that fails once a conversation holds
// an answer.

#include "ai_test_support.h"

#include "ai/gguf_text_engine.h"
#include "ai/model_file_check.h"
#include "ai/prompt_budget.h"

#include <gtest/gtest.h>

#include <memory>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace vantrell;
using test::awaitTask;

namespace {

std::shared_ptr<GgufTextEngine> loaded(const QString& path, int contextWindow = 256) {
  auto engine = std::make_shared<GgufTextEngine>();
  awaitTask(engine->initialize(path, contextWindow));
  return engine;
}

// Starts the stream and leaves it after its first piece (which cancels the
// rest): enough to see the prompt taken and answered, on a busy machine too.
QCoro::Task<void> firstPiece(QCoro::AsyncGenerator<QString> stream) {
  auto it = co_await stream.begin();
  (void)it;
}

const QList<PromptTurn> kHistory = {
    {"system", "Answer in one sentence."},
    {"user", "Hi"},
    {"ai", "Hello."},
};

TEST(ModelTemplateTest, ThePhi3TemplateWritesTheConversationWithTheSystemTextBeforeTheFirstUserTurn) {
  auto engine = loaded(VANTRELL_TINY_LLAMA_PATH);
  ASSERT_TRUE(engine->hasOwnTemplate());
  const RenderedPrompt r = engine->renderPrompt("What now?", PromptFormat::autoFromModel, kHistory);
  EXPECT_EQ(r.use, TemplateUse::modelTemplate) << r.failure.toStdString();
  // The template's own begin marker is left to the tokenizer, which adds it.
  EXPECT_EQ(r.text,
            "<|user|>\nAnswer in one sentence.\n\nHi<|end|>\n<|assistant|>\n"
            "Hello.<|end|>\n"
            "<|user|>\nWhat now?<|end|>\n<|assistant|>\n");
  // The answer ends at the model's end-of-generation tokens, as text too.
  EXPECT_TRUE(r.stopMarkers.contains("<|end|>")) << r.stopMarkers.join(' ').toStdString();
  EXPECT_TRUE(r.stopMarkers.contains("<|endoftext|>")) << r.stopMarkers.join(' ').toStdString();

  // One begin-of-text token, not two: the prompt counts what its text does.
  const int tokens = awaitTask(engine->countTokens(r.text));
  EXPECT_EQ(tokens, awaitTask(engine->countTokens("<s>" + r.text)) - 1);

  const qint64 before = engine->generatedTokenCount();
  awaitTask(firstPiece(engine->generateStream("What now?", PromptFormat::autoFromModel, {.history = kHistory, .temperature = 0})));
  EXPECT_GT(engine->generatedTokenCount(), before);
}

TEST(ModelTemplateTest, AModelWithoutATemplateWritesChatMLAndTheFileCheckSaysSo) {
  auto engine = loaded(VANTRELL_TINY_PLAIN_PATH);
  EXPECT_FALSE(engine->hasOwnTemplate());
  const RenderedPrompt r = engine->renderPrompt("What now?", PromptFormat::autoFromModel, kHistory);
  EXPECT_EQ(r.use, TemplateUse::noModelTemplate);
  EXPECT_EQ(r.text, PromptFormatter::format("What now?", kHistory, PromptFormat::chatML));
  EXPECT_EQ(r.stopMarkers, PromptFormatter::getStopTokens(PromptFormat::chatML));

  EXPECT_FALSE(awaitTask(checkModelFile(VANTRELL_TINY_PLAIN_PATH, ModelRole::languageModel)).hasChatTemplate);
  EXPECT_TRUE(awaitTask(checkModelFile(VANTRELL_TINY_LLAMA_PATH, ModelRole::languageModel)).hasChatTemplate);
}

TEST(ModelTemplateTest, ATemplateThatFailsOnAConversationFallsBackToChatMLForThatGenerationOnly) {
  auto engine = loaded(VANTRELL_TINY_BROKEN_TEMPLATE_PATH);
  // A first question: the template copes.
  const RenderedPrompt first = engine->renderPrompt("Hi", PromptFormat::autoFromModel);
  EXPECT_EQ(first.use, TemplateUse::modelTemplate);
  EXPECT_EQ(first.text, "<|user|>\nHi<|end|>\n<|assistant|>\n");

  // With an answer in the history it raises: that prompt is chatML, and the
  // stream tells its caller once, before the first piece.
  const QList<PromptTurn> history = {{"user", "Hi"}, {"ai", "Hello."}};
  const RenderedPrompt second = engine->renderPrompt("More", PromptFormat::autoFromModel, history);
  EXPECT_EQ(second.use, TemplateUse::templateFailed);
  EXPECT_EQ(second.failure, "Jinja Exception: This template cannot write an assistant turn.");
  EXPECT_EQ(second.text, PromptFormatter::format("More", history, PromptFormat::chatML));

  QStringList told;
  const auto tell = [&told](const QString& failure) { told << failure; };
  const qint64 before = engine->generatedTokenCount();
  awaitTask(firstPiece(engine->generateStream("More", PromptFormat::autoFromModel,
                                              {.history = history, .temperature = 0, .onTemplateFallback = tell})));
  EXPECT_GT(engine->generatedTokenCount(), before) << "the answer was written all the same";
  EXPECT_EQ(told, QStringList{second.failure});

  // The next first question uses the template again.
  awaitTask(firstPiece(engine->generateStream("Hi", PromptFormat::autoFromModel, {.temperature = 0, .onTemplateFallback = tell})));
  EXPECT_EQ(told.size(), 1);
}

TEST(ModelTemplateTest, TheBudgetCountsThePromptAsTheModelsTemplateWritesIt) {
  constexpr int kWindow = 512;  // 384 tokens for the prompt
  auto engine = loaded(VANTRELL_TINY_LLAMA_PATH, kWindow);
  PromptParts parts;
  parts.system = {{"system", "Answer in one sentence."}};
  for (int i = 0; i < 30; ++i)
    parts.turns.append({i % 2 ? "ai" : "user", QStringLiteral("Turn %1:").arg(i) + QString(" story").repeated(40)});
  parts.question = "What came last?";

  const FittedPrompt fitted = awaitTask(engine->fitPrompt(parts, PromptFormat::autoFromModel));
  ASSERT_GT(fitted.keptTurns, 0);
  ASSERT_LT(fitted.keptTurns, 30);
  const RenderedPrompt r = engine->renderPrompt(fitted.prompt, PromptFormat::autoFromModel, fitted.history);
  EXPECT_EQ(r.use, TemplateUse::modelTemplate);
  EXPECT_TRUE(r.text.contains("Answer in one sentence.")) << "the system text is always kept";
  EXPECT_EQ(fitted.promptTokens, awaitTask(engine->countTokens(r.text)));
  EXPECT_LE(fitted.promptTokens, fitted.limit);
  // As many as fit: one turn more would not.
  PromptParts more = parts;
  more.turns = parts.turns.mid(30 - fitted.keptTurns - 1);
  const FittedPrompt all = PromptBudget::keepAll(more);
  const RenderedPrompt bigger = engine->renderPrompt(all.prompt, PromptFormat::autoFromModel, all.history);
  EXPECT_GT(awaitTask(engine->countTokens(bigger.text)), fitted.limit);
}

}  // namespace
