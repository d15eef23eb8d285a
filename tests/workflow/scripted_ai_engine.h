#pragma once

#include "ai/local_ai_engine.h"
#include "platform/app_error.h"

#include <QList>
#include <QString>

#include <exception>
#include <stdexcept>
#include <utility>

namespace vantrell::test {

// A text-generation engine that answers from a script, for tests where the
// exact model output matters. Records every generateText call; each call takes
// the next scripted reply (a text, or an error it raises). A call beyond the
// script fails the test's expectations with a distinct error.
class ScriptedAIEngine : public LocalAIEngine {
 public:
  struct Reply {
    QString text;
    std::exception_ptr error;  // raised instead of answering when set
  };
  struct Call {
    QString prompt;
    PromptFormat format;
    double temperature;
    QList<PromptTurn> history;
    double topP;
  };

  static Reply answer(QString text) { return {std::move(text), nullptr}; }
  // An error of our own (shown as "Exception: " + message) ...
  static Reply appFailure(const QString& message) { return {{}, std::make_exception_ptr(AppError(message))}; }
  // ... and one of a library (shown as its own text).
  static Reply libraryFailure(const char* what) { return {{}, std::make_exception_ptr(std::runtime_error(what))}; }

  explicit ScriptedAIEngine(QList<Reply> script = {}) : m_script(std::move(script)) {}

  QList<Call> calls;

  QCoro::Task<void> initialize(QString, int) override { co_return; }

  QCoro::AsyncGenerator<QString> generateStream(QString, PromptFormat, StreamOptions) override {
    throw std::logic_error("ScriptedAIEngine: only generateText is scripted");
    co_return;
  }

  QCoro::Task<QString> generateText(QString prompt, PromptFormat format, double temperature,
                                    TextOptions options) override {
    calls.append({prompt, format, temperature, options.history, options.topP});
    if (m_next >= m_script.size()) throw std::logic_error("ScriptedAIEngine: script exhausted");
    const Reply reply = m_script[m_next++];
    if (reply.error) std::rethrow_exception(reply.error);
    co_return reply.text;
  }

  QCoro::Task<void> dispose() override { co_return; }

 private:
  QList<Reply> m_script;
  qsizetype m_next = 0;
};

}  // namespace vantrell::test
