#include "ai_nodes.h"

#include "ai/local_ai_engine.h"
#include "core/app_error.h"
#include "core/service_container.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"
#include "workflow/graph/value_text.h"

#include <exception>
#include <memory>
#include <string>

namespace vantrell {
namespace {

using Json = nlohmann::ordered_json;

// The callers keep the returned shared pointer in a local, so the engine stays alive while they
// are suspended in a generation.
std::shared_ptr<LocalAIEngine> requireEngine(const NodeContext& ctx) {
  if (!ctx.aiEngine) throw AppError(kNoModelMessage);
  return ctx.aiEngine;
}

// The format the user chose; a run without a container (tests, the headless
// runner) sees the settings' default.
PromptFormat settingsPromptFormat(const NodeContext& ctx) {
  if (!ctx.services) return SettingsState().promptFormat;
  return ctx.services->read(settingsProvider)->state().promptFormat;
}

// ---------------------------------------------------------------- llm_agent

const QString kDefaultSystemPrompt =
    QStringLiteral("You are a helpful AI assistant. Summarize the following data precisely.");

// ---------------------------------------------------------------- auto_agent

const QString kStartPrompt = QStringLiteral("Start executing now. Which tool will you use first?");

// The tool names here must match those in simulateTool, and the members "action", "args" and
// "result" are the ones runAutoAgent reads back.
QString agentSystemPrompt(const QString& goal, const QString& context) {
  return QStringLiteral("You are an autonomous AI agent. Your goal: ") + goal + QStringLiteral(". \n") +
         QStringLiteral("        Available tools:\n"
                        "        1. ldap_search(filter): Queries Active Directory.\n"
                        "        2. send_mail(to, subject, body): Sends an E-Mail.\n"
                        "        3. sql_query(query): Executes SQL queries on the company database.\n"
                        "        ") +
         QStringLiteral("\nContext: ") + context +
         QStringLiteral("\nAlways reply in JSON format: {\"action\": \"tool_name\", \"args\": {\"key\": \"value\"}} "
                        "OR {\"action\": \"done\", \"result\": \"Your final result\"}.");
}

// Models like to wrap their JSON in a Markdown code fence.
QString cleanReply(QString reply) {
  // The longer marker has to go first: removing the bare fence before it would leave the word json
  // in front of the object, and parsing would fail.
  reply.remove(QStringLiteral("```json"));
  reply.remove(QStringLiteral("```"));
  return reply.trimmed();
}

// The parser accepts nothing but whitespace around the JSON value, so a reply with a sentence
// before or after the object throws. The agent loop turns that into a correction prompt for the
// model.
Json parseReply(const QString& cleaned) {
  Json reply;
  try {
    reply = Json::parse(cleaned.toStdString());
  } catch (const std::exception& e) {
    throw AppError(QStringLiteral("The reply is not valid JSON: ") + QString::fromUtf8(e.what()));
  }
  if (!reply.is_object()) throw AppError(QStringLiteral("The reply is not a JSON object."));
  return reply;
}

// A member of a JSON object; absent when missing (a null stays a null).
std::optional<Json> member(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  return *it;
}

// What the simulated tool answers; none reaches an outside system.
QString simulateTool(const QString& action, const Json& args) {
  // A missing argument shows up as the word null in the answer, because valueText gives that for
  // an absent value.
  if (action == QLatin1String("ldap_search"))
    return QStringLiteral("Simuliertes LDAP-Ergebnis für ") + valueText(member(args, "filter"));
  if (action == QLatin1String("send_mail"))
    return QStringLiteral("Mail gesendet an ") + valueText(member(args, "to"));
  if (action == QLatin1String("sql_query")) return QStringLiteral("SQL ausgeführt: 5 Reihen geändert.");
  // An unknown tool is answered with text rather than an exception, so the model reads it as tool
  // output and can choose another.
  return QStringLiteral("Error: Tool ") + action + QStringLiteral(" existiert nicht.");
}

}  // namespace

QCoro::Task<NodeValues> runLlmAgent(NodeContext& ctx) {
  const std::optional<QString> userData = ctx.inputText(QStringLiteral("_in_usr"));
  // Missing and empty data are both refused, and this happens before the engine is requested, so
  // the input error is reported first when both are lacking.
  if (!userData || userData->isEmpty())
    throw AppError(QStringLiteral(
        "The LLM Agent needs data on the 'User Data' port (e.g., from a Read File Node)!"));
  // The default applies only when the input is absent; a text that is present but empty is used as
  // it is.
  const QString systemPrompt = ctx.inputText(QStringLiteral("_in_sys")).value_or(kDefaultSystemPrompt);
  const QString prompt = systemPrompt + QStringLiteral("\n\n---DATA---\n") + *userData +
                         QStringLiteral("\n---END DATA---");

  ctx.log(QStringLiteral("   -> 🧠 LLM starts with System Prompt and User Data (") +
          QString::number(userData->size()) + QStringLiteral(" characters)..."));

  const std::shared_ptr<LocalAIEngine> engine = requireEngine(ctx);
  const PromptFormat format = settingsPromptFormat(ctx);
  // A generation error passes on as the engine raised it.
  QCoro::Task<QString> generation = engine->generateText(prompt, format, 0.7);
  // The task is moved because it cannot be copied. The prompt and engine are locals of this
  // coroutine and live on across the wait.
  const QString text = co_await std::move(generation);

  NodeValues out;
  out.insert(ctx.port(QStringLiteral("_out_txt")), text.toStdString());
  co_return out;
}

QCoro::Task<NodeValues> runAutoAgent(NodeContext& ctx) {
  const QString goal = ctx.settingOr(QStringLiteral("goal"), QString());
  // A missing or unreadable budget is 5; zero or below runs no step.
  const qint64 budget = wholeNumberOr(ctx.setting(QStringLiteral("max_steps")), 5);
  const QString context = ctx.inputText(QStringLiteral("_in_context")).value_or(QString());

  if (goal.isEmpty()) throw AppError(QStringLiteral("Agent: No goal defined!"));
  ctx.log(QStringLiteral("   -> 🤖 Agent starts with goal: ") + goal);
  const std::shared_ptr<LocalAIEngine> engine = requireEngine(ctx);

  // chatML, unless the settings ask for the model's own template.
  const PromptFormat agentFormat = formatForChatMLCallers(settingsPromptFormat(ctx));
  QList<PromptTurn> conversation{{QStringLiteral("system"), agentSystemPrompt(goal, context)}};
  QString prompt = kStartPrompt;
  QString result;
  bool finishedEarly = false;

  for (qint64 step = 1; step <= budget; ++step) {
    ctx.log(QStringLiteral("   -> 🤖 Thinking ... (Step ") + QString::number(step) + QStringLiteral("/") +
            QString::number(budget) + QStringLiteral(")"));
    std::optional<QString> mistake;
    bool done = false;
    try {
      TextOptions options{.history = conversation, .topP = 0.9};
      QCoro::Task<QString> generation = engine->generateText(prompt, agentFormat, 0.1, std::move(options));
      const QString reply = co_await std::move(generation);
      conversation.append({QStringLiteral("user"), prompt});
      conversation.append({QStringLiteral("assistant"), reply});

      const Json answer = parseReply(cleanReply(reply));
      const QString action = valueText(member(answer, "action"));
      if (action == QLatin1String("done")) {
        const std::optional<Json> given = member(answer, "result");
        result = given && !given->is_null() ? valueText(*given) : QStringLiteral("Finished successfully.");
        ctx.log(QStringLiteral("   -> 🤖 Agent finished: ") + result);
        done = true;
      } else {
        Json args = member(answer, "args").value_or(Json());
        if (args.is_null()) args = Json::object();
        if (!args.is_object()) throw AppError(QStringLiteral("\"args\" must be a JSON object."));
        ctx.log(QStringLiteral("   -> 🛠️ Agent uses Tool: ") + action + QStringLiteral(" with arguments: ") +
                valueText(args));
        const QString toolOutput = simulateTool(action, args);
        prompt = QStringLiteral("Tool Output: ") + toolOutput + QStringLiteral("\nWhat is your next step?");
      }
    } catch (...) {
      mistake = currentErrorText();
    }
    if (done) {
      finishedEarly = step < budget;
      break;
    }
    if (mistake) {
      ctx.log(QStringLiteral("   -> ⚠️ Agent made a mistake: ") + *mistake);
      prompt = QStringLiteral("Error during last execution: ") + *mistake +
               QStringLiteral(". Please try again and make sure to use the strict JSON format!");
    }
  }

  // An empty final answer given at the very last step reads as a budget
  // that ran out.
  if (!finishedEarly && result.isEmpty()) throw AppError(QStringLiteral("Agent Timeout (Max Steps reached)."));
  NodeValues out;
  out.insert(ctx.port(QStringLiteral("_out_result")), result.toStdString());
  co_return out;
}

}  // namespace vantrell
