#include "prompt_renderer.h"

#include "chat_template.h"

#include <exception>
#include <vector>

namespace vantrell {
namespace {

using Messages = std::vector<ChatTemplateMessage>;

const QString kSystem = QStringLiteral("system");
const QString kUser = QStringLiteral("user");

// Our stored roles, as chat templates name them.
std::string templateRole(const QString& role) {
  if (role == QLatin1String("ai")) return "assistant";
  return role.toStdString();
}

Messages asIs(const QString& prompt, const QList<PromptTurn>& history) {
  Messages messages;
  messages.reserve(size_t(history.size()) + 1);
  for (const PromptTurn& t : history) messages.push_back({templateRole(t.role), t.content.toStdString()});
  messages.push_back({"user", prompt.toStdString()});
  return messages;
}

// For templates without a system role: each system text goes before the
// next user turn (the prompt is the last one, so there always is one), and
// turns of one role that then meet are joined, as templates that insist on
// alternating user and assistant turns need.
Messages withSystemInUserTurns(const QString& prompt, const QList<PromptTurn>& history) {
  QList<PromptTurn> turns = history;
  turns.append(PromptTurn{kUser, prompt});
  QStringList pendingSystem;
  Messages messages;
  for (const PromptTurn& t : turns) {
    if (t.role == kSystem) {
      pendingSystem.append(t.content);
      continue;
    }
    std::string role = templateRole(t.role);
    QString content = t.content;
    if (role == "user" && !pendingSystem.isEmpty()) {
      pendingSystem.append(content);
      content = pendingSystem.join(QStringLiteral("\n\n"));
      pendingSystem.clear();
    }
    if (!messages.empty() && messages.back().role == role)
      messages.back().content += "\n\n" + content.toStdString();
    else
      messages.push_back({std::move(role), content.toStdString()});
  }
  return messages;
}

// A template may accept the role and still leave the text out (some only
// write a system turn in first place).
bool holdsEverySystemText(const std::string& rendered, const QList<PromptTurn>& history) {
  for (const PromptTurn& t : history) {
    if (t.role != kSystem) continue;
    const std::string text = t.content.trimmed().toStdString();
    if (!text.empty() && rendered.find(text) == std::string::npos) return false;
  }
  return true;
}

}  // namespace

PromptRenderer::PromptRenderer(PromptFormat format, std::shared_ptr<const ModelPromptTemplate> model)
    : m_format(format), m_model(std::move(model)) {
  if (m_format != PromptFormat::autoFromModel || !m_model || !m_model->present()) return;
  try {
    m_template = std::make_unique<ChatTemplate>(m_model->source, m_model->bosText, m_model->eosText);
  } catch (const std::exception& e) {
    m_compileFailure = oneLine(e.what());
  }
}

PromptRenderer::~PromptRenderer() = default;

QString PromptRenderer::oneLine(const std::string& message) {
  // The engine's messages quote the template around the failing spot; the
  // last line says what failed.
  const QStringList lines = QString::fromStdString(message).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
    const QString line = it->trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('^')) || line.startsWith(QLatin1String("---"))) continue;
    return line.startsWith(QLatin1String("Error: ")) ? line.mid(7) : line;
  }
  return QStringLiteral("the template gave no reason");
}

QString PromptRenderer::strip(std::string rendered) const {
  const std::string& bos = m_model->bosText;
  const std::string& eos = m_model->eosText;
  if (m_model->addsBos && !bos.empty() && rendered.compare(0, bos.size(), bos) == 0) rendered.erase(0, bos.size());
  if (m_model->addsEos && !eos.empty() && rendered.size() >= eos.size() &&
      rendered.compare(rendered.size() - eos.size(), eos.size(), eos) == 0)
    rendered.erase(rendered.size() - eos.size());
  return QString::fromStdString(rendered);
}

RenderedPrompt PromptRenderer::render(const QString& prompt, const QList<PromptTurn>& history) const {
  if (m_format != PromptFormat::autoFromModel)
    return {PromptFormatter::format(prompt, history, m_format), PromptFormatter::getStopTokens(m_format),
            TemplateUse::fixedFormat, {}};

  const auto chatML = [&](TemplateUse use, QString failure) {
    return RenderedPrompt{PromptFormatter::format(prompt, history, PromptFormat::chatML),
                          PromptFormatter::getStopTokens(PromptFormat::chatML), use, std::move(failure)};
  };
  if (!m_model || !m_model->present()) return chatML(TemplateUse::noModelTemplate, {});
  if (!m_template) return chatML(TemplateUse::templateFailed, m_compileFailure);

  QString failure;
  if (m_template->supportsSystemRole()) {
    try {
      std::string rendered = m_template->render(asIs(prompt, history));
      if (holdsEverySystemText(rendered, history))
        return {strip(std::move(rendered)), m_model->endMarkers, TemplateUse::modelTemplate, {}};
    } catch (const std::exception& e) {
      failure = oneLine(e.what());
    }
  }
  try {
    std::string rendered = m_template->render(withSystemInUserTurns(prompt, history));
    return {strip(std::move(rendered)), m_model->endMarkers, TemplateUse::modelTemplate, {}};
  } catch (const std::exception& e) {
    failure = oneLine(e.what());
  }
  return chatML(TemplateUse::templateFailed, failure);
}

QString PromptRenderer::formatTurn(const PromptTurn& turn) const {
  if (m_template && turn.role == kSystem && !m_template->supportsSystemRole())
    return turn.content;  // it joins a user turn
  if (m_template) {
    try {
      return strip(m_template->render({{templateRole(turn.role), turn.content.toStdString()}}, false));
    } catch (const std::exception&) {
      // Many templates refuse a conversation that does not open with a user
      // turn; chatML's block is as good an estimate.
    }
  }
  return PromptFormatter::formatTurn(turn, m_format == PromptFormat::autoFromModel ? PromptFormat::chatML : m_format);
}

}  // namespace vantrell
