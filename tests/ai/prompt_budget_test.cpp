// The prompt budget: what of a conversation reaches the model, counted with
// the tiny model's real tokenizer.

#include "ai_test_support.h"

#include "ai/gguf_text_engine.h"
#include "ai/prompt_budget.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vantrell;
using test::awaitTask;

namespace vantrell {
// Must live in the namespace of PromptTurn: QList's comparison and EXPECT_EQ find it by
// argument-dependent lookup, which would not search the unnamed namespace below.
bool operator==(const PromptTurn& a, const PromptTurn& b) { return a.role == b.role && a.content == b.content; }
}  // namespace vantrell

namespace {

constexpr int kWindow = 512;  // leaves 384 tokens for the prompt

// Loading the model once for the suite keeps the tests quick; they share the engine and must not
// dispose of it or initialize it with another window.
class PromptBudgetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine = std::make_shared<GgufTextEngine>();
    awaitTask(engine->initialize(VANTRELL_TINY_LLAMA_PATH, kWindow));
  }
  // The engine is disposed of and awaited while the pointer still holds it, then released.
  static void TearDownTestSuite() {
    awaitTask(engine->dispose());
    engine.reset();
  }

  // Includes whatever the tokenizer adds by itself, so even an empty text may count above zero;
  // the refusal test subtracts that part.
  static int count(const QString& text) { return awaitTask(engine->countTokens(text)); }
  // The function-local static keeps the returned reference valid between calls. The lambda
  // captures nothing and looks up the engine when called, so it works only while the suite has one
  // loaded.
  static const PromptBudget::TokenCounter& counter() {
    static const PromptBudget::TokenCounter c = [](const QString& text) { return count(text); };
    return c;
  }
  // Counts the prompt as the format writes it, role markers included, which is the measure the
  // limit applies to. Adding up the turns' own counts would come out too low.
  static int tokensOf(const FittedPrompt& f, PromptFormat format) {
    return count(PromptFormatter::format(f.prompt, f.history, format));
  }

  // `n` turns, user and answer by turns, each tagged "T07:" and about `words` tokens.
  static QList<PromptTurn> conversation(int n, int words) {
    QList<PromptTurn> turns;
    // Even indexes are the user's, so an even n ends on an answer and the question can follow it.
    // The tags make the turns distinct, so a comparison of histories also shows which ones were
    // kept.
    for (int i = 0; i < n; ++i)
      turns.append({i % 2 ? QStringLiteral("ai") : QStringLiteral("user"),
                    QStringLiteral("T%1:").arg(i, 2, 10, QLatin1Char('0')) + QString(" story").repeated(words)});
    return turns;
  }

  static inline std::shared_ptr<GgufTextEngine> engine;
};

// Needs no tokenizer, so it stays outside the fixture. A window of 2048 reserves 512 and leaves
// 1536; for 8192 a quarter would be 2048, so the cap of 1024 applies and 7168 remain.
TEST(PromptBudgetReserveTest, TheAnswerGetsAQuarterOfTheWindowButNeverMoreThan1024Tokens) {
  const std::pair<int, int> cases[] = {{100, 25}, {512, 128}, {2048, 512}, {4096, 1024}, {8192, 1024}, {32768, 1024}};
  for (const auto& [window, reserve] : cases) {
    EXPECT_EQ(PromptBudget::answerReserve(window), reserve) << window;
    EXPECT_EQ(PromptBudget::promptLimit(window), window - reserve) << window;
  }
}

TEST_F(PromptBudgetTest, TheNewestWholeTurnsThatFitAreKeptInEveryFormat) {
  const QList<PromptTurn> turns = conversation(30, 60);  // far more than the window
  for (const PromptFormat format : allPromptFormats()) {
    SCOPED_TRACE(promptFormatName(format).toStdString());
    PromptParts parts;
    parts.turns = turns;
    parts.question = QStringLiteral("What came last?");
    const FittedPrompt fitted = PromptBudget::fit(parts, format, kWindow, counter());

    EXPECT_EQ(fitted.prompt, parts.question);
    EXPECT_EQ(fitted.limit, 384);
    // Both bounds matter: with no turn kept the history check would compare empty lists, and with
    // all 30 kept there would be no further turn to try below.
    ASSERT_GT(fitted.keptTurns, 0);
    ASSERT_LT(fitted.keptTurns, 30);
    // If 5 turns were kept, mid(25) would give T25 to T29.
    EXPECT_EQ(fitted.history, turns.mid(30 - fitted.keptTurns)) << "the newest turns, whole and in order";
    EXPECT_EQ(fitted.promptTokens, tokensOf(fitted, format));
    EXPECT_LE(fitted.promptTokens, fitted.limit);
    // As many as fit: one turn more would not.
    const FittedPrompt oneMore = PromptBudget::take(parts, 0, fitted.keptTurns + 1);
    EXPECT_GT(tokensOf(oneMore, format), fitted.limit);
  }
}

TEST_F(PromptBudgetTest, ASmallConversationGoesWhole) {
  PromptParts parts;
  parts.system = {{QStringLiteral("system"), QStringLiteral("Be terse.")}};
  parts.turns = conversation(4, 5);
  parts.question = QStringLiteral("And now?");
  const FittedPrompt fitted = PromptBudget::fit(parts, PromptFormat::chatML, kWindow, counter());
  EXPECT_EQ(fitted.keptTurns, 4);
  // The system turns lead the history, ahead of the conversation.
  EXPECT_EQ(fitted.history, parts.system + parts.turns);
  EXPECT_EQ(fitted.prompt, parts.question);
  EXPECT_EQ(fitted.promptTokens, tokensOf(fitted, PromptFormat::chatML));
  // An engine that cannot count sends the same.
  const FittedPrompt all = PromptBudget::keepAll(parts);
  EXPECT_EQ(all.history, fitted.history);
  EXPECT_EQ(all.prompt, fitted.prompt);
}

TEST_F(PromptBudgetTest, SystemTurnsAndTheQuestionComeFirstThenTheBestExcerptsThenTheNewestTurns) {
  struct Case {
    const char* name;
    int excerpts;        // offered, about 100 tokens each
    int excerptsKept;
    bool turnsKept;      // some of the 20 turns of about 30 tokens
  };
  // The persona takes about 40 of the 384 tokens. Two excerpts add about 200 and leave room for
  // some turns; three add about 300 and leave too little for one, and a fourth would pass the
  // limit.
  const Case cases[] = {
      {"no excerpts: turns fill the window", 0, 0, true},
      {"two excerpts and turns beside them", 2, 2, true},
      {"five excerpts: the best three fill the window", 5, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PromptParts parts;
    parts.system = {{QStringLiteral("system"), QStringLiteral("Persona:") + QString(" rule").repeated(40)}};
    parts.turns = conversation(20, 30);
    parts.question = QStringLiteral("Which?");
    parts.excerptsBefore = QStringLiteral("Context:\n");
    parts.excerptsAfter = QStringLiteral("Question: Which?\n");
    for (int i = 0; i < c.excerpts; ++i)
      parts.excerpts.append(QStringLiteral("E%1:").arg(i) + QString(" page").repeated(95) + QStringLiteral("\n"));

    const FittedPrompt fitted = PromptBudget::fit(parts, PromptFormat::chatML, kWindow, counter());
    EXPECT_EQ(fitted.keptExcerpts, c.excerptsKept);
    EXPECT_EQ(fitted.keptTurns > 0, c.turnsKept) << fitted.keptTurns;
    ASSERT_FALSE(fitted.history.isEmpty());
    EXPECT_EQ(fitted.history.first(), parts.system.first());
    if (c.excerptsKept > 0) {
      // Excerpts are offered best first, so the first one must directly follow the opening text.
      // The question then sits inside excerptsAfter, which is why the prompt no longer equals
      // parts.question.
      EXPECT_TRUE(fitted.prompt.startsWith(parts.excerptsBefore + parts.excerpts.first()));
      EXPECT_TRUE(fitted.prompt.endsWith(parts.excerptsAfter));
    } else {
      // Without excerpts the surrounding texts are left out too, and the question goes bare.
      EXPECT_EQ(fitted.prompt, parts.question);
    }
    // Counted afresh here instead of relying on the promptTokens that fit reports.
    EXPECT_LE(tokensOf(fitted, PromptFormat::chatML), 384);
  }
}

TEST_F(PromptBudgetTest, OnlyAQuestionThatDoesNotFitAloneIsRefusedAndTheSentenceSaysByHowMuch) {
  PromptParts parts;
  parts.system = {{QStringLiteral("system"), QStringLiteral("Be terse.")}};
  parts.turns = conversation(6, 60);
  // About 600 tokens against a limit of 384, so dropping all the turns cannot make it fit.
  parts.question = QStringLiteral("Read:") + QString(" story").repeated(600);
  try {
    PromptBudget::fit(parts, PromptFormat::chatML, kWindow, counter());
    FAIL() << "the question alone is larger than the window";
  } catch (const PromptTooLong& refused) {
    // The reported size is the question's own: the count of an empty text takes off what the
    // tokenizer adds, which belongs to the frame below.
    EXPECT_EQ(refused.tokens(), count(parts.question) - count(QString()));
    // The room is what the window leaves once the system turn and the template are in.
    const int frame = tokensOf(PromptBudget::take(parts, 0, 0), PromptFormat::chatML) - refused.tokens();
    // If the frame took 30 tokens, for example, the room would be 354.
    EXPECT_EQ(refused.room(), 384 - frame);
    EXPECT_EQ(refused.message(),
              QStringLiteral("This message is too long for the model's context window (%1 tokens; at most %2 fit). "
                             "Shorten it or raise the context window in System Settings.")
                  .arg(refused.tokens())
                  .arg(refused.room()));
  }

  // A long question that fits alone is sent, without the turns it crowds out.
  parts.question = QStringLiteral("Read:") + QString(" story").repeated(320);
  // About 320 tokens leave at most 64 for the template, the system turn and history, too few for a
  // turn of about 60 words with its markers.
  const FittedPrompt fitted = PromptBudget::fit(parts, PromptFormat::chatML, kWindow, counter());
  EXPECT_EQ(fitted.prompt, parts.question);
  EXPECT_EQ(fitted.keptTurns, 0);
  EXPECT_EQ(fitted.history, parts.system);
}

TEST_F(PromptBudgetTest, TheEngineFitsOnItsWorkerWithItsOwnWindow) {
  PromptParts parts;
  parts.turns = conversation(30, 60);
  parts.question = QStringLiteral("What came last?");
  // No window or counter is passed: the engine uses the window it was initialized with, kWindow,
  // so both results must agree.
  const FittedPrompt onWorker = awaitTask(engine->fitPrompt(parts, PromptFormat::llama3));
  const FittedPrompt here = PromptBudget::fit(parts, PromptFormat::llama3, kWindow, counter());
  EXPECT_EQ(onWorker.history, here.history);
  EXPECT_EQ(onWorker.prompt, here.prompt);
  EXPECT_EQ(onWorker.promptTokens, here.promptTokens);

  parts.question = QString(" story").repeated(600);
  // The refusal raised inside the task must reach the awaiting caller with its type intact, so
  // that it can be caught as PromptTooLong.
  EXPECT_THROW(awaitTask(engine->fitPrompt(parts, PromptFormat::llama3)), PromptTooLong);
}

}  // namespace
