// The generating nodes against a scripted engine: exact prompts, settings,
// log lines, outputs and failures.

#include "workflow/nodes/ai_nodes.h"

#include "core/app_error.h"
#include "core/service_container.h"
#include "platform/preferences_store.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"
#include "workflow/engine/execution_engine.h"
#include "workflow/graph/node_factory.h"
#include "workflow/graph/node_types.h"

#include <QMap>
#include <gtest/gtest.h>

#include "await_task.h"
#include "engine_test_support.h"
#include "node_run_support.h"
#include "qstring_print.h"
#include "scripted_engine.h"
#include "test_env.h"

using namespace vantrell;
using Json = nlohmann::ordered_json;
using test::ScriptedEngine;
using Reply = ScriptedEngine::Reply;
using Inputs = test::NodeInputs;
using test::makeNode;
using test::NodeRun;
using test::runNode;

namespace {

// Drives runLlmAgent and runAutoAgent with a ScriptedEngine that plays back prepared replies and
// records the requests it receives. Table rows pair inputs or node settings and replies with the
// expected log, output and failure, and one parameterised body per node runs a row and compares
// the results. Small helpers build the expected agent texts, so the tables and the conversation
// test share one wording. Separate tests cover what the tables leave out: the prompt format taken
// from the settings, the growing conversation, a missing engine and a run through ExecutionEngine.
std::string caseName(const char* label) {
  std::string name;
  // GoogleTest accepts only letters, digits and underscores in parameterised test names and
  // requires them to be unique. Replacement is one for one, so "max_steps 0 fails at once" becomes
  // "max_steps_0_fails_at_once", and two labels in a suite that differ only in punctuation would
  // collide. The cast matters because isalnum is undefined for negative char values.
  for (const char ch : std::string(label)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

// Expected when "_in_sys" is absent or null. An empty string counts as a given prompt and does not
// bring this text in.
const QString kDefaultSystem = "You are a helpful AI assistant. Summarize the following data precisely.";
// Absent, null and empty user data all end in this one failure, before anything is logged or
// generated.
const QString kNoUserData = "Exception: The LLM Agent needs data on the 'User Data' port (e.g., from a Read File Node)!";

// ---------------------------------------------------------------- llm_agent

struct LlmCase {
  const char* label;
  Inputs inputs;
  // Rows that expect no generation still queue a reply; the empty request list is what proves it
  // was not used.
  Reply reply;
  QString expectedPrompt;  // "" when no generation may happen
  // The whole log, not a selection. It stays empty when the user data is rejected, but holds the
  // start line when the generation itself fails, because that line is written first.
  QStringList expectedLines;
  // nullopt means the port was never set, while "" is a real, empty answer from the model. The two
  // must not be merged.
  std::optional<QString> expectedOutput;
  // "" means the run succeeded. An application error shows with an "Exception: " prefix, a library
  // error with its bare text.
  QString expectedFailure;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LlmCase. Without it a failing row would be printed as raw bytes instead of its label.
void PrintTo(const LlmCase& c, std::ostream* out) { *out << c.label; }

class LlmAgentTest : public testing::TestWithParam<LlmCase> {};

TEST_P(LlmAgentTest, PromptLogOutputAndFailures) {
  const LlmCase& c = GetParam();
  // A new engine per row, so its request list holds only the calls of this row.
  auto engine = std::make_shared<ScriptedEngine>(QList<Reply>{c.reply});
  const NodeRun run = runNode(runLlmAgent, makeNode(node_types::llmAgent), {.inputs = c.inputs, .engine = engine});

  EXPECT_EQ(run.log, c.expectedLines);
  EXPECT_EQ(run.out("_out_txt"), c.expectedOutput);
  EXPECT_EQ(run.failure(), c.expectedFailure);
  // The empty string can serve as the "no generation" mark because a real prompt always contains
  // at least the data markers.
  if (c.expectedPrompt.isEmpty()) {
    EXPECT_TRUE(engine->requests.isEmpty());
    return;
  }
  // Has to be an ASSERT: front() on an empty list is undefined, so the test must stop here if
  // nothing was generated.
  ASSERT_EQ(engine->requests.size(), 1);
  const auto& call = engine->requests.front();
  EXPECT_EQ(call.prompt, c.expectedPrompt);
  // No container: the settings' default format.
  EXPECT_EQ(call.format, PromptFormat::chatML);
  // Compared exactly, so a value that had been rounded through float on its way would not match
  // the double literal.
  EXPECT_EQ(call.temperature, 0.7);
  // This node packs the system prompt and the data into the single prompt string, so there are no
  // earlier turns. The agent node does the opposite and sends its system prompt as the first
  // history turn.
  EXPECT_TRUE(call.history.isEmpty());
  EXPECT_EQ(call.topP, 0.9);
}

// The number that follows counts the user data alone: with "Be brief." as system prompt and
// "hello" as data it is 5.
const QString kStarts = "   -> 🧠 LLM starts with System Prompt and User Data (";

// The counts follow QString::size(): "Zeile 1\nZeile 2" is 7 + 1 + 7 = 15, and "Grüße 🚀" is 5
// letters, a space and a surrogate pair, so 8. The number 42 is counted as its text, 2. In the two
// engine failure rows the prompt and start line are still expected, since the error arises only
// after them.
INSTANTIATE_TEST_SUITE_P(
    Nodes, LlmAgentTest,
    testing::Values(
        LlmCase{"system and user data",
                {{"_in_sys", "Be brief."}, {"_in_usr", "hello"}},
                ScriptedEngine::answer("Hi there"),
                "Be brief.\n\n---DATA---\nhello\n---END DATA---",
                {kStarts + "5 characters)..."},
                "Hi there",
                ""},
        LlmCase{"empty system prompt is present",
                {{"_in_sys", ""}, {"_in_usr", "x"}},
                ScriptedEngine::answer(""),
                "\n\n---DATA---\nx\n---END DATA---",
                {kStarts + "1 characters)..."},
                "",
                ""},
        LlmCase{"no system prompt takes the default",
                {{"_in_usr", "Zeile 1\nZeile 2"}},
                ScriptedEngine::answer("ok"),
                kDefaultSystem + "\n\n---DATA---\nZeile 1\nZeile 2\n---END DATA---",
                {kStarts + "15 characters)..."},
                "ok",
                ""},
        LlmCase{"null system prompt takes the default",
                {{"_in_sys", nullptr}, {"_in_usr", "a"}},
                ScriptedEngine::answer("ok"),
                kDefaultSystem + "\n\n---DATA---\na\n---END DATA---",
                {kStarts + "1 characters)..."},
                "ok",
                ""},
        LlmCase{"length counts UTF-16 code units",
                {{"_in_usr", "Grüße 🚀"}},
                ScriptedEngine::answer("🚀"),
                kDefaultSystem + "\n\n---DATA---\nGrüße 🚀\n---END DATA---",
                {kStarts + "8 characters)..."},
                "🚀",
                ""},
        LlmCase{"non-text user data through its text form",
                {{"_in_usr", 42}},
                ScriptedEngine::answer("n"),
                kDefaultSystem + "\n\n---DATA---\n42\n---END DATA---",
                {kStarts + "2 characters)..."},
                "n",
                ""},
        LlmCase{"missing user data", {{"_in_sys", "s"}}, ScriptedEngine::answer("x"), "", {}, std::nullopt,
                kNoUserData},
        LlmCase{"empty user data", {{"_in_usr", ""}}, ScriptedEngine::answer("x"), "", {}, std::nullopt,
                kNoUserData},
        LlmCase{"null user data", {{"_in_usr", nullptr}}, ScriptedEngine::answer("x"), "", {}, std::nullopt,
                kNoUserData},
        LlmCase{"engine error passes on unwrapped",
                {{"_in_usr", "d"}},
                ScriptedEngine::appFailure("Modell nicht initialisiert!"),
                kDefaultSystem + "\n\n---DATA---\nd\n---END DATA---",
                {kStarts + "1 characters)..."},
                std::nullopt,
                "Exception: Modell nicht initialisiert!"},
        LlmCase{"library error keeps its own text",
                {{"_in_usr", "d"}},
                ScriptedEngine::libraryFailure("decode failed"),
                kDefaultSystem + "\n\n---DATA---\nd\n---END DATA---",
                {kStarts + "1 characters)..."},
                std::nullopt,
                "decode failed"}),
    [](const auto& info) { return caseName(info.param.label); });

// One container and one node serve all formats, so the only thing that changes between runs is the
// setting. A format remembered from an earlier run would fail at the next one.
TEST(LlmAgentSettingsTest, GeneratesInThePromptFormatOfTheCurrentSettings) {
  ServiceContainer container;
  // Preset before settingsProvider is first read, so that the settings work on a preferences file
  // in a fresh directory.
  container.preset(settingsPreferencesProvider,
                   std::make_shared<PreferencesStore>(test::freshDir() + "/preferences.ini"));
  const WorkflowNode node = makeNode(node_types::llmAgent);
  for (const PromptFormat format : allPromptFormats()) {
    SCOPED_TRACE(promptFormatName(format).toStdString());
    container.read(settingsProvider)->setPromptFormat(format);
    // Made anew per format: there is one scripted reply, and front() below must be the request of
    // this very run.
    auto engine = std::make_shared<ScriptedEngine>(QList<Reply>{ScriptedEngine::answer("done")});
    const NodeRun run = runNode(runLlmAgent, node, {.inputs = {{"_in_usr", "u"}}, .services = &container, .engine = engine});
    EXPECT_EQ(run.out("_out_txt"), "done");
    ASSERT_EQ(engine->requests.size(), 1);
    EXPECT_EQ(engine->requests.front().format, format);
  }
}

// The agent follows the settings less closely than the LLM node. Only autoFromModel is passed on;
// a choice such as mistral still leads to a chatML request.
TEST(AutoAgentSettingsTest, WritesChatMLUnlessTheSettingsChooseTheModelsOwnTemplate) {
  ServiceContainer container;
  container.preset(settingsPreferencesProvider,
                   std::make_shared<PreferencesStore>(test::freshDir() + "/preferences.ini"));
  // One step is enough, because a non-empty result is accepted even at the last step.
  const WorkflowNode node = makeNode(node_types::autoAgent, Json{{"goal", "g"}, {"max_steps", 1}});
  for (const PromptFormat format : allPromptFormats()) {
    SCOPED_TRACE(promptFormatName(format).toStdString());
    container.read(settingsProvider)->setPromptFormat(format);
    auto engine = std::make_shared<ScriptedEngine>(
        QList<Reply>{ScriptedEngine::answer(R"({"action": "done", "result": "ok"})")});
    const NodeRun run = runNode(runAutoAgent, node, {.services = &container, .engine = engine});
    EXPECT_EQ(run.out("_out_result"), "ok");
    ASSERT_EQ(engine->requests.size(), 1);
    EXPECT_EQ(engine->requests.front().format,
              format == PromptFormat::autoFromModel ? PromptFormat::autoFromModel : PromptFormat::chatML);
  }
}

TEST(AiNodesTest, WithoutAnEngineBothFailClearly) {
  // User data is supplied so that the failure about missing data cannot be the one that is
  // reported.
  const NodeRun llm = runNode(runLlmAgent, makeNode(node_types::llmAgent), {.inputs = {{"_in_usr", "u"}}});
  EXPECT_EQ(llm.failure(), "Exception: " + kNoModelMessage);
  const NodeRun agent = runNode(runAutoAgent, makeNode(node_types::autoAgent));
  // A missing engine ends the node at once. It is not treated like a failing generation, which the
  // agent logs as a mistake and retries until its steps run out.
  EXPECT_EQ(agent.failure(), "Exception: " + kNoModelMessage);
  EXPECT_FALSE(agent.out("_out_result").has_value());
}

// ---------------------------------------------------------------- auto_agent

const QString kAgentStart = "   -> 🤖 Agent starts with goal: ";
// The prompt of the first generation. It joins the history as a user turn only from the second
// request on.
const QString kStartPrompt = "Start executing now. Which tool will you use first?";
// Raised when the budget is used up without a non-empty result, including a budget of zero or
// less.
const QString kTimeout = "Exception: Agent Timeout (Max Steps reached).";
// For replies that parse as JSON but are an array, a string or null. Text that does not parse gets
// a different message.
const QString kNotAnObject = "Exception: The reply is not a JSON object.";

// Steps count from 1. The budget is the parsed max_steps, or 5 if that is missing or not a number.
QString thinking(int step, int budget) { return QString("   -> 🤖 Thinking ... (Step %1/%2)").arg(step).arg(budget); }
// Logged as soon as the agent says "done", before the result is judged, so an empty result at the
// last step produces this line and then the timeout.
QString finished(const QString& result) { return "   -> 🤖 Agent finished: " + result; }
// The arguments appear in the map's text form with unquoted keys and strings, such as {query:
// UPDATE t}, not as JSON. Absent or null arguments appear as {}.
QString usesTool(const QString& action, const QString& args) {
  return "   -> 🛠️ Agent uses Tool: " + action + " with arguments: " + args;
}
// A mistake uses up a step like any other reply, and the loop goes on with retryPrompt if steps
// are left.
QString mistake(const QString& text) { return "   -> ⚠️ Agent made a mistake: " + text; }
// Sent as the prompt of the following step. After a tool call at the last step it is never sent.
// An unknown tool is answered this way too, with an error text as its output, and is not logged as
// a mistake.
QString toolPrompt(const QString& output) { return "Tool Output: " + output + "\nWhat is your next step?"; }
// The error goes in exactly as logged, including its "Exception: " prefix, so a change to an error
// text shows both in the log and in the next prompt.
QString retryPrompt(const QString& error) {
  return "Error during last execution: " + error + ". Please try again and make sure to use the strict JSON format!";
}

struct AgentCase {
  const char* label;
  // max_steps is given as text in these rows. Rows that do not name it expect a budget of 5, which
  // therefore also has to be the default of a new node.
  Json settings;  // goal / max_steps over the defaults; null removes
  // One is used per generation, in order, so a row needs as many as the steps it expects to run.
  QList<Reply> replies;
  QStringList expectedLines;         // after the start line
  // Shows how many generations took place. Three unusable replies under a budget of 3 give three
  // prompts, and the error of the third reaches the model no more.
  QStringList expectedPrompts;       // one per generation, in order
  // nullopt after a timeout or a missing goal. An empty string is a valid result if the agent
  // finishes before its last step.
  std::optional<QString> expectedResult;
  QString expectedFailure;
};
void PrintTo(const AgentCase& c, std::ostream* out) { *out << c.label; }

class AutoAgentTest : public testing::TestWithParam<AgentCase> {};

TEST_P(AutoAgentTest, RunsTheLoopOnTheScriptedReplies) {
  const AgentCase& c = GetParam();
  const WorkflowNode node = makeNode(node_types::autoAgent, c.settings);
  auto engine = std::make_shared<ScriptedEngine>(c.replies);
  const NodeRun run = runNode(runAutoAgent, node, {.engine = engine});

  // Read back from the finished node rather than from the row, so a goal removed by null and an
  // empty goal both come out as "" here.
  const QString goal = node.data.contains("goal") ? QString::fromStdString(node.data["goal"].get<std::string>()) : "";
  // Without a goal the node fails before its start line.
  const QStringList start = goal.isEmpty() ? QStringList() : QStringList{kAgentStart + goal};
  EXPECT_EQ(run.log, start + c.expectedLines);
  EXPECT_EQ(run.out("_out_result"), c.expectedResult);
  EXPECT_EQ(run.failure(), c.expectedFailure);
  // Collected first and compared as one list, so a missing, extra or reordered generation shows up
  // in a single failure.
  QStringList prompts;
  for (const auto& call : engine->requests) {
    prompts.append(call.prompt);
    // This run has no settings to read, so the agent falls back to chatML. Its temperature is far
    // below the 0.7 of the LLM node, while topP is the same.
    EXPECT_EQ(call.format, PromptFormat::chatML);
    EXPECT_EQ(call.temperature, 0.1);
    EXPECT_EQ(call.topP, 0.9);
  }
  EXPECT_EQ(prompts, c.expectedPrompts);
}

// A tool call that succeeds and uses up one step. The two empty result rows start with it so that
// "done" arrives at step 2, the last step under a budget of 2 but not under 3.
const Reply kSqlCall = ScriptedEngine::answer(R"({"action": "sql_query", "args": {"query": "UPDATE t"}})");

// Fence marks are cut out wherever they occur, even inside a string: "a ```json b" loses its mark
// and keeps both blanks, giving "a  b". With "done" and an empty result at step 2, a budget of 2
// times out while a budget of 3 returns "". An absent or null result becomes the stock success
// text instead. A reply without an action is handled as a tool named "null", and a send_mail
// without arguments reports the recipient as null.
INSTANTIATE_TEST_SUITE_P(
    Nodes, AutoAgentTest,
    testing::Values(
        AgentCase{"fenced done at step one",
                  {{"goal", "G"}},
                  {ScriptedEngine::answer("```json\n{\"action\": \"done\", \"result\": \"ok\"}\n```")},
                  {thinking(1, 5), finished("ok")},
                  {kStartPrompt},
                  "ok",
                  ""},
        AgentCase{"bare fence and blanks around it",
                  {{"goal", "G"}},
                  {ScriptedEngine::answer("  \n```{\"action\":\"done\",\"result\":\"a ```json b\"}```\t")},
                  {thinking(1, 5), finished("a  b")},
                  {kStartPrompt},
                  "a  b",
                  ""},
        AgentCase{"empty result at the last step times out",
                  {{"goal", "G"}, {"max_steps", "2"}},
                  {kSqlCall, ScriptedEngine::answer(R"({"action": "done", "result": ""})")},
                  {thinking(1, 2), usesTool("sql_query", "{query: UPDATE t}"), thinking(2, 2), finished("")},
                  {kStartPrompt, toolPrompt("SQL ausgeführt: 5 Reihen geändert.")},
                  std::nullopt,
                  kTimeout},
        AgentCase{"empty result before the last step is the result",
                  {{"goal", "G"}, {"max_steps", "3"}},
                  {kSqlCall, ScriptedEngine::answer(R"({"action": "done", "result": ""})")},
                  {thinking(1, 3), usesTool("sql_query", "{query: UPDATE t}"), thinking(2, 3), finished("")},
                  {kStartPrompt, toolPrompt("SQL ausgeführt: 5 Reihen geändert.")},
                  "",
                  ""},
        AgentCase{"result at the last step is the result",
                  {{"goal", "G"}, {"max_steps", "1"}},
                  {ScriptedEngine::answer(R"({"action": "done", "result": "last"})")},
                  {thinking(1, 1), finished("last")},
                  {kStartPrompt},
                  "last",
                  ""},
        AgentCase{"done without result", {{"goal", "G"}}, {ScriptedEngine::answer(R"({"action": "done"})")},
                  {thinking(1, 5), finished("Finished successfully.")}, {kStartPrompt}, "Finished successfully.", ""},
        AgentCase{"done with null result",
                  {{"goal", "G"}},
                  {ScriptedEngine::answer(R"({"result": null, "action": "done"})")},
                  {thinking(1, 5), finished("Finished successfully.")},
                  {kStartPrompt},
                  "Finished successfully.",
                  ""},
        AgentCase{"non-text result through its text form",
                  {{"goal", "G"}},
                  {ScriptedEngine::answer(R"({"action": "done", "result": {"n": 2, "ok": true}})")},
                  {thinking(1, 5), finished("{n: 2, ok: true}")},
                  {kStartPrompt},
                  "{n: 2, ok: true}",
                  ""},
        AgentCase{"max_steps 0 fails at once", {{"goal", "G"}, {"max_steps", "0"}}, {}, {}, {}, std::nullopt, kTimeout},
        AgentCase{"negative max_steps runs no step", {{"goal", "G"}, {"max_steps", "-3"}}, {}, {}, {}, std::nullopt,
                  kTimeout},
        AgentCase{"unparsable max_steps means 5",
                  {{"goal", "G"}, {"max_steps", "zwei"}},
                  {ScriptedEngine::answer(R"({"action": "done", "result": "r"})")},
                  {thinking(1, 5), finished("r")},
                  {kStartPrompt},
                  "r",
                  ""},
        AgentCase{"missing max_steps means 5",
                  {{"goal", "G"}, {"max_steps", nullptr}},
                  {ScriptedEngine::answer(R"({"action": "done", "result": "r"})")},
                  {thinking(1, 5), finished("r")},
                  {kStartPrompt},
                  "r",
                  ""},
        AgentCase{"JSON that is no object is a mistake every step",
                  {{"goal", "G"}, {"max_steps", "3"}},
                  {ScriptedEngine::answer("[1, 2]"), ScriptedEngine::answer("\"done\""),
                   ScriptedEngine::answer("null")},
                  {thinking(1, 3), mistake(kNotAnObject), thinking(2, 3), mistake(kNotAnObject), thinking(3, 3),
                   mistake(kNotAnObject)},
                  {kStartPrompt, retryPrompt(kNotAnObject), retryPrompt(kNotAnObject)},
                  std::nullopt,
                  kTimeout},
        AgentCase{"send_mail is simulated",
                  {{"goal", "Tell the boss"}, {"max_steps", "2"}},
                  {ScriptedEngine::answer(
                       R"({"action": "send_mail", "args": {"to": "boss@example.com", "subject": "Hi", "body": "x"}})"),
                   ScriptedEngine::answer(R"({"action": "done", "result": "sent"})")},
                  {thinking(1, 2), usesTool("send_mail", "{to: boss@example.com, subject: Hi, body: x}"),
                   thinking(2, 2), finished("sent")},
                  {kStartPrompt, toolPrompt("Mail gesendet an boss@example.com")},
                  "sent",
                  ""},
        AgentCase{"ldap_search, an unknown tool and missing arguments",
                  {{"goal", "G"}, {"max_steps", "4"}},
                  {ScriptedEngine::answer(R"j({"action": "ldap_search", "args": {"filter": "(cn=Ada)"}})j"),
                   ScriptedEngine::answer(R"({"action": "shell", "args": null})"),
                   ScriptedEngine::answer(R"({"action": "send_mail"})"),
                   ScriptedEngine::answer(R"({"args": {}})")},
                  {thinking(1, 4), usesTool("ldap_search", "{filter: (cn=Ada)}"), thinking(2, 4),
                   usesTool("shell", "{}"), thinking(3, 4), usesTool("send_mail", "{}"), thinking(4, 4),
                   usesTool("null", "{}")},
                  {kStartPrompt, toolPrompt("Simuliertes LDAP-Ergebnis für (cn=Ada)"),
                   toolPrompt("Error: Tool shell existiert nicht."), toolPrompt("Mail gesendet an null")},
                  std::nullopt,
                  kTimeout},
        AgentCase{"arguments that are no object are a mistake",
                  {{"goal", "G"}, {"max_steps", "2"}},
                  {ScriptedEngine::answer(R"({"action": "sql_query", "args": "DROP TABLE x"})"),
                   ScriptedEngine::answer(R"({"action": "done", "result": "fine"})")},
                  {thinking(1, 2), mistake("Exception: \"args\" must be a JSON object."), thinking(2, 2),
                   finished("fine")},
                  {kStartPrompt, retryPrompt("Exception: \"args\" must be a JSON object.")},
                  "fine",
                  ""},
        AgentCase{"a failing generation is a mistake",
                  {{"goal", "G"}, {"max_steps", "2"}},
                  {ScriptedEngine::appFailure("Modell nicht initialisiert!"),
                   ScriptedEngine::libraryFailure("decode failed")},
                  {thinking(1, 2), mistake("Exception: Modell nicht initialisiert!"), thinking(2, 2),
                   mistake("decode failed")},
                  {kStartPrompt, retryPrompt("Exception: Modell nicht initialisiert!")},
                  std::nullopt,
                  kTimeout},
        AgentCase{"empty goal", {{"goal", ""}}, {}, {}, {}, std::nullopt, "Exception: Agent: No goal defined!"},
        AgentCase{"missing goal", {{"goal", nullptr}}, {}, {}, {}, std::nullopt, "Exception: Agent: No goal defined!"}),
    [](const auto& info) { return caseName(info.param.label); });

// Follows one conversation through the three ways a step can go on: a tool call, a reply that is
// not JSON and a generation that fails. The budget of 3 is used up exactly, hence the timeout.
TEST(AutoAgentPromptTest, SystemPromptAndConversationAreExact) {
  const WorkflowNode node = makeNode(node_types::autoAgent, {{"goal", "Find Ada"}, {"max_steps", "3"}});
  const QString reply1 = "```json\n{\"action\": \"ldap_search\", \"args\": {\"filter\": \"(cn=Ada)\"}}\n```";
  const QString reply2 = "not json";
  auto engine = std::make_shared<ScriptedEngine>(QList<Reply>{
      ScriptedEngine::answer(reply1), ScriptedEngine::answer(reply2),
      ScriptedEngine::appFailure("busy"), });
  const NodeRun run = runNode(runAutoAgent, node, {.inputs = {{"_in_context", "Mail from Ada"}}, .engine = engine});
  EXPECT_EQ(run.failure(), kTimeout);

  // Compared character for character, including the blank after the goal, the indentation of the
  // tool list and the line holding only blanks. Tidying the whitespace on either side breaks the
  // test.
  const QString system =
      "You are an autonomous AI agent. Your goal: Find Ada. \n"
      "        Available tools:\n"
      "        1. ldap_search(filter): Queries Active Directory.\n"
      "        2. send_mail(to, subject, body): Sends an E-Mail.\n"
      "        3. sql_query(query): Executes SQL queries on the company database.\n"
      "        \n"
      "Context: Mail from Ada\n"
      "Always reply in JSON format: {\"action\": \"tool_name\", \"args\": {\"key\": \"value\"}} OR "
      "{\"action\": \"done\", \"result\": \"Your final result\"}.";
  const QString toolOutput = toolPrompt("Simuliertes LDAP-Ergebnis für (cn=Ada)");
  // The calls below index requests 0 to 2, so the test must stop here if there are fewer.
  ASSERT_EQ(engine->requests.size(), 3);
  using Turns = QList<std::pair<QString, QString>>;
  // Reduces the history of one request to pairs of role and content, so that a whole conversation
  // can be compared at once.
  const auto turns = [&](int call) {
    Turns out;
    for (const PromptTurn& t : engine->requests[call].history) out.append({t.role, t.content});
    return out;
  };
  // The prompt being sent is not part of the history that goes with it. The first request
  // therefore carries the system turn alone, and the start prompt appears as a user turn in the
  // second.
  EXPECT_EQ(turns(0), (Turns{{"system", system}}));
  // The raw reply goes into the conversation, fences and all.
  EXPECT_EQ(turns(1), (Turns{{"system", system}, {"user", kStartPrompt}, {"assistant", reply1}}));
  // An unusable reply stays in the conversation; the retry prompt follows it.
  EXPECT_EQ(turns(2), (Turns{{"system", system},
                             {"user", kStartPrompt},
                             {"assistant", reply1},
                             {"user", toolOutput},
                             {"assistant", reply2}}));
  // The tool output is the prompt here and turns up in the history of the third request, so it is
  // never sent twice in one request.
  EXPECT_EQ(engine->requests[1].prompt, toolOutput);
  // The start line, then a thinking line and an outcome for each of the three steps: 1 + 3 * 2 =
  // 7. This puts the parse mistake of step 2 at index 4.
  ASSERT_EQ(run.log.size(), 7);
  // Cutting off the fixed log prefix leaves the bare error. The parser's own wording is not
  // pinned, only the beginning of the message, and the same text must then return in the retry
  // prompt.
  const QString parseError = run.log[4].mid(mistake("").size());
  EXPECT_TRUE(parseError.startsWith("Exception: The reply is not valid JSON: ")) << parseError.toStdString();
  EXPECT_EQ(engine->requests[2].prompt, retryPrompt(parseError));
  EXPECT_EQ(run.log.last(), mistake("Exception: busy"));
}

// The line stays in the system prompt even with nothing connected; only its value is empty.
TEST(AutoAgentPromptTest, WithoutContextTheContextLineIsEmpty) {
  auto engine = std::make_shared<ScriptedEngine>(
      QList<Reply>{ScriptedEngine::answer(R"({"action": "done", "result": "r"})")});
  runNode(runAutoAgent, makeNode(node_types::autoAgent, {{"goal", "G"}}), {.engine = engine});
  ASSERT_EQ(engine->requests.size(), 1);
  // The eight blanks in front belong to the last line of the tool list, so this also pins where
  // the context line stands.
  EXPECT_TRUE(engine->requests[0].history[0].content.contains("        \nContext: \nAlways reply in JSON format: "));
}

// ---------------------------------------------------------------- through the engine

TEST(AiNodesRunTest, AnAgentTimeoutEndsTheRunWithTheFatalLine) {
  // Checks the path the direct calls skip: the context arrives over a connection from another
  // node, and the failure reaches the observer through the execution engine.
  test::GraphBuilder b;
  const QString text = b.add(node_types::textInput, {{"text", "Ticket 7"}});
  const QString agent = b.add(node_types::autoAgent, {{"goal", "Close it"}, {"max_steps", "1"}});
  b.connect(text, "_out_text", agent, "_in_context");
  // Not JSON, so the only step ends as a mistake and the budget of 1 is spent.
  auto ai = std::make_shared<ScriptedEngine>(QList<Reply>{ScriptedEngine::answer("nope")});
  test::RunRecord record;
  auto engine =
      std::make_shared<ExecutionEngine>(b.graph(), RunOptions{.aiEngine = ai, .observer = record.observer(false)});
  test::awaitTask(engine->execute());

  ASSERT_EQ(ai->requests.size(), 1);
  // The text node must have run first and its output must have been handed over for this to hold.
  EXPECT_TRUE(ai->requests[0].history[0].content.contains("\nContext: Ticket 7\n"));
  // The sole event names the failing node by its id, so no event may come from the text node.
  EXPECT_EQ(record.events, QStringList{"error:" + agent + ":" + kTimeout});
  EXPECT_EQ(record.lines.last(), (test::RunRecord::Line{ExecutionEngine::kFatalPrefix + kTimeout, true}));
  // Only the fatal line counts as an error. The agent's own mistake in step 1 is an ordinary log
  // line.
  EXPECT_EQ(record.errorLines(), 1);
}

}  // namespace
