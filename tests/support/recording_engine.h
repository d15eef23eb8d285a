#pragma once

#include "ai/local_ai_engine.h"

#include <QList>
#include <QString>

#include <memory>
#include <utility>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

namespace vantrell::test {

// A real engine (the tiny model) that also records what each caller asked it
// to generate, for tests that must see which prompt a holder built. Every
// operation goes to the real engine unchanged.
class RecordingEngine : public LocalAIEngine {
 public:
  struct Request {
    QString prompt;
    PromptFormat format = PromptFormat::chatML;
    QList<PromptTurn> history;

    // The whole text the model reads for this request.
    QString rendered() const { return PromptFormatter::format(prompt, history, format); }
  };

  explicit RecordingEngine(std::shared_ptr<LocalAIEngine> real) : m_real(std::move(real)) {}

  QList<Request> requests;

  QCoro::Task<void> initialize(QString modelPath, int contextWindow) override {
    return m_real->initialize(std::move(modelPath), contextWindow);
  }

  QCoro::AsyncGenerator<QString> generateStream(QString prompt, PromptFormat format, StreamOptions options) override {
    requests.append({prompt, format, options.history});
    return m_real->generateStream(std::move(prompt), format, std::move(options));
  }

  QCoro::Task<QString> generateText(QString prompt, PromptFormat format, double temperature,
                                    TextOptions options) override {
    requests.append({prompt, format, options.history});
    return m_real->generateText(std::move(prompt), format, temperature, std::move(options));
  }

  QCoro::Task<FittedPrompt> fitPrompt(PromptParts parts, PromptFormat format) override {
    return m_real->fitPrompt(std::move(parts), format);
  }

  QCoro::Task<void> dispose() override { return m_real->dispose(); }

 private:
  std::shared_ptr<LocalAIEngine> m_real;
};

}  // namespace vantrell::test
