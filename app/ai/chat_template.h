#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vantrell {

// One message as a chat template reads it: role names as the template knows
// them ("system", "user", "assistant").
struct ChatTemplateMessage {
  std::string role;
  std::string content;
};

// A model's own chat template (the Jinja program in its GGUF metadata),
// rendered by llama.cpp's Jinja engine exactly as llama.cpp renders it. The
// engine's types stay inside this class. An instance is used on one thread;
// each thread that renders makes its own.
class ChatTemplate {
 public:
  // Parses the program; throws std::runtime_error with the engine's message
  // when it does not parse. bosToken/eosToken are the texts the template may
  // insert as `bos_token` / `eos_token`.
  ChatTemplate(const std::string& source, std::string bosToken, std::string eosToken);
  ~ChatTemplate();
  ChatTemplate(const ChatTemplate&) = delete;
  ChatTemplate& operator=(const ChatTemplate&) = delete;

  // Whether the template writes a leading system message into its output, as
  // llama.cpp's capability probe finds it. A template that ignores the role,
  // or refuses it, does not.
  bool supportsSystemRole() const;

  // The conversation as the template writes it, with the assistant's turn
  // opened when addGenerationPrompt. Throws std::runtime_error with the
  // template's own message (raise_exception, a type error, ...).
  std::string render(const std::vector<ChatTemplateMessage>& messages, bool addGenerationPrompt = true) const;

 private:
  struct Compiled;
  std::unique_ptr<Compiled> m_compiled;
  std::string m_bos;
  std::string m_eos;
};

}  // namespace vantrell
