// Prompts in a model's own template, rendered by llama.cpp's template engine:
// small templates written the way real ones are, to show each rule.

#include "ai/prompt_renderer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// Checks how a conversation and a new prompt become the text a model reads, and which stop markers
// and which TemplateUse come back with it. model() wraps a Jinja source in a ModelPromptTemplate,
// render() runs it through a PromptRenderer set to autoFromModel, and the tests compare the result
// with literal strings or with what PromptFormatter writes for a fixed format. kConversation has
// one system turn at the start and one after the last answer, the places where the templates above
// differ. PrintTo stands in Qt's namespace so that GoogleTest finds it by argument-dependent
// lookup and prints a QString as readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace vantrell;

namespace {

// Writes every role it is given, system included.
const char* kWithSystem =
    "{% for m in messages %}<|im_start|>{{ m['role'] }}\n{{ m['content'] }}<|im_end|>\n{% endfor %}"
    "{% if add_generation_prompt %}<|im_start|>assistant\n{% endif %}";
// Takes a system turn only in first place.
const char* kSystemFirstOnly =
    "{% for m in messages %}{% if m['role'] == 'system' and not loop.first %}"
    "{{ raise_exception('System message must be at the beginning.') }}{% endif %}"
    "[{{ m['role'] }}]{{ m['content'] }}{% endfor %}{% if add_generation_prompt %}[assistant]{% endif %}";
// No system role, and user and assistant must alternate.
const char* kAlternating =
    "{% for m in messages %}{% if m['role'] == 'system' %}{{ raise_exception('System role not supported') }}{% endif %}"
    "{% if (m['role'] == 'user') != (loop.index0 % 2 == 0) %}"
    "{{ raise_exception('Conversation roles must alternate user/assistant/user/assistant/...') }}{% endif %}"
    "<{{ m['role'] }}>{{ m['content'] }}{% endfor %}{% if add_generation_prompt %}<assistant>{% endif %}";
// Leaves system turns out without a word.
const char* kIgnoresSystem =
    "{{ bos_token }}{% for m in messages %}{% if m['role'] == 'user' %}<u>{{ m['content'] }}"
    "{% elif m['role'] == 'assistant' %}<a>{{ m['content'] }}{% endif %}{% endfor %}<a>";

// Varies only the source and addsBos; the begin and end texts and the two end markers stay the
// same, so a stray "<s>" or a lost stop marker shows up in a comparison.
std::shared_ptr<const ModelPromptTemplate> model(const char* source, bool addsBos = true) {
  auto t = std::make_shared<ModelPromptTemplate>();
  t->source = source;
  t->bosText = "<s>";
  t->eosText = "</s>";
  t->addsBos = addsBos;
  t->endMarkers = {QStringLiteral("<|im_end|>"), QStringLiteral("</s>")};
  return t;
}

RenderedPrompt render(const std::shared_ptr<const ModelPromptTemplate>& t, const QString& prompt,
                      const QList<PromptTurn>& history) {
  // Under autoFromModel the template decides what is written; it may be null, which one case below
  // relies on.
  const PromptRenderer renderer(PromptFormat::autoFromModel, t);
  return renderer.render(prompt, history);
}

// The role "ai" has to come out as "assistant". No user turn follows the second system turn, so a
// template that cannot take it there needs its text in front of the prompt: "Attached: a.pdf", a
// blank line, "Q".
const QList<PromptTurn> kConversation = {
    {"system", "Rules."},
    {"user", "Hi"},
    {"ai", "Hello."},
    {"system", "Attached: a.pdf"},
};

TEST(PromptRendererTest, TheModelsTemplateGetsOurRolesAndKeepsEverySystemText) {
  struct Case {
    const char* name;
    const char* source;
    QList<PromptTurn> history;
    QString expected;
  };
  // The alternation case shows the joining: three user turns A, B and Q would make kAlternating
  // raise at loop.index0 = 1, where the role is user but 1 % 2 == 0 is false. One turn
  // "A\n\nB\n\nQ" at index 0 passes.
  const Case cases[] = {
      {"a template with a system role writes the turns as they are", kWithSystem, kConversation,
       "<|im_start|>system\nRules.<|im_end|>\n<|im_start|>user\nHi<|im_end|>\n<|im_start|>assistant\nHello.<|im_end|>\n"
       "<|im_start|>system\nAttached: a.pdf<|im_end|>\n<|im_start|>user\nQ<|im_end|>\n<|im_start|>assistant\n"},
      {"one that refuses a later system turn gets each before the next user turn", kSystemFirstOnly, kConversation,
       "[user]Rules.\n\nHi[assistant]Hello.[user]Attached: a.pdf\n\nQ[assistant]"},
      {"one without a system role likewise", kAlternating, kConversation,
       "<user>Rules.\n\nHi<assistant>Hello.<user>Attached: a.pdf\n\nQ<assistant>"},
      {"one that drops system turns silently likewise", kIgnoresSystem, kConversation,
       "<u>Rules.\n\nHi<a>Hello.<u>Attached: a.pdf\n\nQ<a>"},
      {"turns of one role that meet are joined for a template that needs alternation", kAlternating,
       {{"user", "A"}, {"user", "B"}},
       "<user>A\n\nB\n\nQ<assistant>"},
      {"a system text after the last answer goes into the prompt's turn", kAlternating,
       {{"user", "A"}, {"assistant", "B"}, {"system", "S"}},
       "<user>A<assistant>B<user>S\n\nQ<assistant>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // addsBos is left at true, so the bos_token that kIgnoresSystem writes is absent from its
    // expected text.
    const RenderedPrompt r = render(model(c.source), "Q", c.history);
    // A template that raised would end in the chatML text; the failure printed here tells why.
    EXPECT_EQ(r.use, TemplateUse::modelTemplate) << r.failure.toStdString();
    EXPECT_EQ(r.text, c.expected);
    EXPECT_EQ(r.stopMarkers, QStringList({"<|im_end|>", "</s>"})) << "the model's end-of-generation tokens";
  }
}

TEST(PromptRendererTest, ABeginMarkerTheTokenizerAddsItselfIsNotWrittenTwice) {
  // The template itself starts with bos_token, "<s>" here. With addsBos true the tokenizer
  // supplies it, so the text has to begin at "<u>".
  EXPECT_EQ(render(model(kIgnoresSystem, true), "Q", {}).text, "<u>Q<a>");
  // With addsBos false nothing else supplies the marker, so it has to stay.
  EXPECT_EQ(render(model(kIgnoresSystem, false), "Q", {}).text, "<s><u>Q<a>");
}

TEST(PromptRendererTest, WithoutAUsableTemplateChatMLIsWrittenAndTheReasonKept) {
  // The fallback is held to PromptFormatter's own chatML output instead of a literal, stop tokens
  // included, so the model's endMarkers play no part in these cases.
  const QString chatML = PromptFormatter::format("Q", kConversation, PromptFormat::chatML);
  const QStringList chatMLStops = PromptFormatter::getStopTokens(PromptFormat::chatML);
  struct Case {
    const char* name;
    std::shared_ptr<const ModelPromptTemplate> model;
    TemplateUse use;
    QString failure;  // empty: any non-empty text will do
  };
  // A null model and an empty source both count as having no template, which is not a failure.
  // Raising and not parsing are failures, and only the raised text, set by the case itself, is
  // compared word for word.
  const Case cases[] = {
      {"no model at hand", nullptr, TemplateUse::noModelTemplate, ""},
      {"a model without a template", model(""), TemplateUse::noModelTemplate, ""},
      {"a template that raises", model("{{ raise_exception('I refuse.') }}"), TemplateUse::templateFailed,
       "Jinja Exception: I refuse."},
      {"a template that does not parse", model("{% for m in %}"), TemplateUse::templateFailed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RenderedPrompt r = render(c.model, "Q", kConversation);
    EXPECT_EQ(r.use, c.use);
    EXPECT_EQ(r.text, chatML);
    EXPECT_EQ(r.stopMarkers, chatMLStops);
    // The use is tested before c.failure, because c.failure is empty for the cases without a
    // template too, and there the reason has to be empty, not merely unspecified.
    if (c.use == TemplateUse::noModelTemplate) EXPECT_TRUE(r.failure.isEmpty());
    else if (c.failure.isEmpty()) EXPECT_FALSE(r.failure.isEmpty());
    else EXPECT_EQ(r.failure, c.failure);
    EXPECT_FALSE(r.failure.contains('\n'));
  }
}

TEST(PromptRendererTest, AFixedFormatIgnoresTheModelsTemplate) {
  for (const PromptFormat format : {PromptFormat::chatML, PromptFormat::gemma, PromptFormat::llama3, PromptFormat::mistral}) {
    SCOPED_TRACE(promptFormatName(format).toStdString());
    // The model brings a template that works, so a renderer that looked at it would report
    // modelTemplate instead of fixedFormat.
    const PromptRenderer renderer(format, model(kWithSystem));
    const RenderedPrompt r = renderer.render("Q", kConversation);
    EXPECT_EQ(r.use, TemplateUse::fixedFormat);
    EXPECT_EQ(r.text, PromptFormatter::format("Q", kConversation, format));
    EXPECT_EQ(r.stopMarkers, PromptFormatter::getStopTokens(format));
  }
}

TEST(PromptRendererTest, TheAutoFormatIsStoredAsIndexFourAndShownInWords) {
  // Both directions are pinned, since a stored 4 would otherwise come back as another format.
  EXPECT_EQ(promptFormatIndex(PromptFormat::autoFromModel), 4);
  EXPECT_EQ(promptFormatFromIndex(4), PromptFormat::autoFromModel);
  EXPECT_EQ(allPromptFormats().size(), 5);
  EXPECT_EQ(promptFormatLabel(PromptFormat::autoFromModel), "AUTO (FROM THE MODEL)");
  EXPECT_EQ(promptFormatLabel(PromptFormat::gemma), "GEMMA");
  // The callers fixed to chatML follow the settings only into the model's own template.
  EXPECT_EQ(formatForChatMLCallers(PromptFormat::autoFromModel), PromptFormat::autoFromModel);
  for (const PromptFormat fixed : {PromptFormat::chatML, PromptFormat::gemma, PromptFormat::llama3, PromptFormat::mistral})
    EXPECT_EQ(formatForChatMLCallers(fixed), PromptFormat::chatML);
}

}  // namespace
