/*
 * Pins down, byte for byte, the text a model is given: the history turns in order, then the new
 * prompt as a last user turn and, except for mistral, the opening of the model's answer. One
 * shared history runs through all four templates, so their different treatment of the same roles
 * shows side by side. The remaining tests cover verbatim insertion, the stop tokens that end an
 * answer, and the mapping from index to format. The tests share only constant data and can run in
 * any order.
 */
#include "ai/prompt_formatter.h"

#include <gtest/gtest.h>

using namespace vantrell;

namespace {

// "ai" and "assistant" are kept apart on purpose: chatML and llama3 write the role name as it is,
// gemma turns every role here but "user" into "model", and mistral only tells "user" from the
// rest. Two contents hold marker text, which must come through unescaped.
const QList<PromptTurn> kHistory = {
    {"system", "Be brief."},
    {"user", "Hi <|end|> there"},
    {"ai", "Hello."},
    {"assistant", "[INST] again"},
};

// Mistral as an example: a user turn becomes "[INST] text [/INST]" and any other turn " text
// </s>", joined without a separator. So "Be brief." gives " Be brief. </s>", directly followed by
// "[INST] Hi".
TEST(PromptFormatterTest, EveryTemplateByteExact) {
  struct Case {
    PromptFormat format;
    QList<PromptTurn> history;
    QString expected;
  };
  const Case cases[] = {
      {PromptFormat::chatML, {}, "<|user|>\nP<|end|>\n<|assistant|>\n"},
      {PromptFormat::chatML, kHistory,
       "<|system|>\nBe brief.<|end|>\n<|user|>\nHi <|end|> there<|end|>\n<|ai|>\nHello.<|end|>\n"
       "<|assistant|>\n[INST] again<|end|>\n<|user|>\nP<|end|>\n<|assistant|>\n"},
      {PromptFormat::gemma, {}, "<start_of_turn>user\nP<end_of_turn>\n<start_of_turn>model\n"},
      {PromptFormat::gemma, kHistory,
       "<start_of_turn>model\nBe brief.<end_of_turn>\n<start_of_turn>user\nHi <|end|> there<end_of_turn>\n"
       "<start_of_turn>model\nHello.<end_of_turn>\n<start_of_turn>model\n[INST] again<end_of_turn>\n"
       "<start_of_turn>user\nP<end_of_turn>\n<start_of_turn>model\n"},
      {PromptFormat::llama3, {},
       "<|begin_of_text|><|start_header_id|>user<|end_header_id|>\n\nP<|eot_id|>"
       "<|start_header_id|>assistant<|end_header_id|>\n\n"},
      {PromptFormat::llama3, kHistory,
       "<|begin_of_text|><|start_header_id|>system<|end_header_id|>\n\nBe brief.<|eot_id|>"
       "<|start_header_id|>user<|end_header_id|>\n\nHi <|end|> there<|eot_id|>"
       "<|start_header_id|>ai<|end_header_id|>\n\nHello.<|eot_id|>"
       "<|start_header_id|>assistant<|end_header_id|>\n\n[INST] again<|eot_id|>"
       "<|start_header_id|>user<|end_header_id|>\n\nP<|eot_id|><|start_header_id|>assistant<|end_header_id|>\n\n"},
      {PromptFormat::mistral, {}, "[INST] P [/INST]"},
      {PromptFormat::mistral, kHistory,
       " Be brief. </s>[INST] Hi <|end|> there [/INST] Hello. </s> [INST] again </s>[INST] P [/INST]"},
  };
  for (const Case& c : cases) {
    // The format appears twice in the table; the history size, 0 or 4, tells which case failed.
    SCOPED_TRACE(promptFormatName(c.format).toStdString() + " history=" + std::to_string(c.history.size()));
    EXPECT_EQ(PromptFormatter::format("P", c.history, c.format), c.expected);
  }
}

TEST(PromptFormatterTest, PromptAndContentAreInsertedUnchanged) {
  // Holds a chatML marker, line breaks, a non-ASCII letter and a character that takes two UTF-16
  // units in a QString.
  const QString prompt = "a\n<|assistant|>\n<eos>\u00e4\U0001F600";
  const QString out = PromptFormatter::format(prompt, {{"user", prompt}}, PromptFormat::chatML);
  EXPECT_EQ(out, "<|user|>\n" + prompt + "<|end|>\n<|user|>\n" + prompt + "<|end|>\n<|assistant|>\n");
}

TEST(PromptFormatterTest, StopTokensInOrder) {
  EXPECT_EQ(PromptFormatter::getStopTokens(PromptFormat::chatML), QStringList({"<|end|>", "<|im_end|>"}));
  EXPECT_EQ(PromptFormatter::getStopTokens(PromptFormat::gemma), QStringList({"<end_of_turn>", "<eos>"}));
  EXPECT_EQ(PromptFormatter::getStopTokens(PromptFormat::llama3), QStringList({"<|eot_id|>", "<|end_of_text|>"}));
  EXPECT_EQ(PromptFormatter::getStopTokens(PromptFormat::mistral), QStringList({"</s>", "[INST]"}));
}

TEST(PromptFormatterTest, IndexOrderAndNames) {
  EXPECT_EQ(promptFormatFromIndex(0), PromptFormat::chatML);
  EXPECT_EQ(promptFormatFromIndex(1), PromptFormat::gemma);
  EXPECT_EQ(promptFormatFromIndex(2), PromptFormat::llama3);
  EXPECT_EQ(promptFormatFromIndex(3), PromptFormat::mistral);
  // An index below the range falls back to chatML instead of failing.
  EXPECT_EQ(promptFormatFromIndex(-1), PromptFormat::chatML);
  EXPECT_EQ(promptFormatName(PromptFormat::llama3).toUpper(), "LLAMA3");
}

}  // namespace
