#pragma once

#include "prompt_formatter.h"

#include "settings/prompt_format.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>

namespace vantrell {

class ChatTemplate;

// What a loaded model brings for writing prompts in its own template, read
// from its GGUF file once when it is loaded.
struct ModelPromptTemplate {
  std::string source;  // tokenizer.chat_template; empty when the file has none
  std::string bosText;
  std::string eosText;
  // The tokenizer adds these itself: a template that writes them too would
  // give the model two.
  bool addsBos = false;
  bool addsEos = false;
  // The texts of the model's end-of-generation tokens: its stop markers.
  QStringList endMarkers;

  bool present() const { return !source.empty(); }
};

// How a prompt came to be written.
enum class TemplateUse {
  fixedFormat,      // one of the four built-in formats, as asked
  modelTemplate,    // the model's own template
  noModelTemplate,  // the model's own was asked, the model has none: chatML
  templateFailed,   // the model's own template failed on this conversation: chatML
};

struct RenderedPrompt {
  QString text;
  QStringList stopMarkers;
  TemplateUse use = TemplateUse::fixedFormat;
  // For templateFailed: the template's own message, in one line.
  QString failure;
};

// Writes prompts for one format and one loaded model. With autoFromModel the
// model's own template is rendered by llama.cpp's template engine: our roles
// become the template's ("ai" is "assistant"); where the template drops or
// refuses system turns, each system text goes before the next user turn, so
// that no instruction is lost; where it still fails, and where the model has
// no template, chatML is written. Every other format is PromptFormatter's.
//
// The template is compiled once per renderer; a renderer is used on one
// thread (each thread that renders makes its own).
class PromptRenderer {
 public:
  // `model` may be null: then autoFromModel writes chatML.
  PromptRenderer(PromptFormat format, std::shared_ptr<const ModelPromptTemplate> model);
  ~PromptRenderer();
  PromptRenderer(const PromptRenderer&) = delete;
  PromptRenderer& operator=(const PromptRenderer&) = delete;

  // The whole prompt: the history, then `prompt` as the last user turn, with
  // the assistant's turn opened.
  RenderedPrompt render(const QString& prompt, const QList<PromptTurn>& history) const;
  QString format(const QString& prompt, const QList<PromptTurn>& history) const { return render(prompt, history).text; }
  // About what one history turn adds to format()'s text (PromptBudget's
  // estimate before it counts the whole prompt).
  QString formatTurn(const PromptTurn& turn) const;

  // The one-line form of a template engine's error message.
  static QString oneLine(const std::string& message);

 private:
  QString strip(std::string rendered) const;

  PromptFormat m_format;
  std::shared_ptr<const ModelPromptTemplate> m_model;
  std::unique_ptr<ChatTemplate> m_template;  // null without a usable template
  QString m_compileFailure;                  // why the model's template did not compile
};

}  // namespace vantrell
