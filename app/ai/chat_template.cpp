#include "chat_template.h"

// The engine is built hidden (third_party/llama); what of it this file
// instantiates stays hidden too.
#pragma GCC visibility push(hidden)
#include <jinja/caps.h>
#include <jinja/lexer.h>
#include <jinja/parser.h>
#include <jinja/runtime.h>
#include <jinja/value.h>
#include <json.h>
#pragma GCC visibility pop

#include <chrono>
#include <ctime>
#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace vantrell {
namespace {

std::string localDate(const char* format) {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  std::ostringstream out;
  out << std::put_time(&local, format);
  return out.str();
}

}  // namespace

struct __attribute__((visibility("hidden"))) ChatTemplate::Compiled {
  std::string source;
  jinja::program program;
  jinja::caps caps;
};

ChatTemplate::ChatTemplate(const std::string& source, std::string bosToken, std::string eosToken)
    : m_bos(std::move(bosToken)), m_eos(std::move(eosToken)) {
  auto compiled = std::make_unique<Compiled>();
  jinja::lexer lexer;
  const jinja::lexer_result tokens = lexer.tokenize(source);
  compiled->program = jinja::parse_from_tokens(tokens);
  compiled->source = tokens.source;
  compiled->caps = jinja::caps_get(compiled->program);
  m_compiled = std::move(compiled);
}

ChatTemplate::~ChatTemplate() = default;

bool ChatTemplate::supportsSystemRole() const { return m_compiled->caps.supports_system_role; }

std::string ChatTemplate::render(const std::vector<ChatTemplateMessage>& messages, bool addGenerationPrompt) const {
  common_json list = common_json::array();
  for (const ChatTemplateMessage& m : messages) {
    common_json entry = common_json::object();
    entry["role"] = m.role;
    entry["content"] = m.content;
    list.push_back(entry);
  }
  // The inputs llama.cpp gives a template for a plain conversation: no tools,
  // no reasoning switches, and the two dates some templates print.
  common_json input = common_json::object();
  input["messages"] = list;
  input["bos_token"] = m_bos;
  input["eos_token"] = m_eos;
  input["enable_thinking"] = false;
  input["datetime"] = localDate("%b %d %Y");
  input["date_string"] = localDate("%d %b %Y");
  if (addGenerationPrompt) input["add_generation_prompt"] = true;

  jinja::context context(m_compiled->source);
  // Marked input keeps message text apart from the template's own markers.
  jinja::global_from_json(context, input, true);
  jinja::runtime runtime(context);
  const jinja::value results = runtime.execute(m_compiled->program);
  return jinja::runtime::gather_string_parts(results)->as_string().str();
}

}  // namespace vantrell
