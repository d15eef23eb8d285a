#pragma once

#include "ai/ai_providers.h"
#include "ai/local_ai_engine.h"
#include "core/app_error.h"
#include "core/service_container.h"

#include <QFuture>
#include <QPromise>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace vantrell::test {

// A text-generation engine whose output the test writes, for the places where
// the exact model text matters. It records every request.
class ScriptedEngine : public LocalAIEngine {
 public:
  struct Request {
    QString prompt;
    PromptFormat format = PromptFormat::chatML;
    QList<PromptTurn> history;
    double temperature = 0;
    double topP = 0;
    int topK = 0;
    double repeatPenalty = 0;
  };

  // One scripted answer of generateText: a text, or an error it raises.
  struct Reply {
    QString text;
    std::exception_ptr error;
  };
  static Reply answer(QString text) { return {std::move(text), nullptr}; }
  // An error of our own (shown as "Exception: " + message) ...
  static Reply appFailure(const QString& message) { return {{}, std::make_exception_ptr(AppError(message))}; }
  // ... and one of a library (shown as its own text).
  static Reply libraryFailure(const char* what) { return {{}, std::make_exception_ptr(std::runtime_error(what))}; }

  ScriptedEngine() = default;
  // generateText takes the next reply of the script on each call; a call
  // beyond the script fails with a distinct error.
  explicit ScriptedEngine(QList<Reply> script) {
    auto next = std::make_shared<qsizetype>(0);
    reply = [script = std::move(script), next](const QString&) {
      if (*next >= script.size()) throw std::logic_error("ScriptedEngine: script exhausted");
      const Reply& r = script[(*next)++];
      if (r.error) std::rethrow_exception(r.error);
      return r.text;
    };
  }

  // generateStream yields these pieces; after `failAfter` pieces (when >= 0)
  // it fails with `failure` instead.
  QStringList pieces;
  int failAfter = -1;
  QString failure = QStringLiteral("scripted failure");

  // generateText answers reply(prompt); a throwing reply is a failed request.
  // With holdReplies, each request waits until the test releases it.
  std::function<QString(const QString& prompt)> reply = [](const QString&) { return QString(); };
  bool holdReplies = false;

  QList<Request> requests;

  // Answers the held request number i (in arrival order) with `text`.
  void release(int i, const QString& text) {
    m_held[i]->addResult(text);
    m_held[i]->finish();
  }
  int heldCount() const { return int(m_held.size()); }

  QCoro::Task<void> initialize(QString, int) override { co_return; }

  QCoro::AsyncGenerator<QString> generateStream(QString prompt, PromptFormat format, StreamOptions options) override {
    requests.append({prompt, format, options.history, options.temperature, options.topP, options.topK,
                     options.repeatPenalty});
    return stream(pieces, failAfter, failure);
  }

  QCoro::Task<QString> generateText(QString prompt, PromptFormat format, double temperature,
                                    TextOptions options) override {
    requests.append({prompt, format, options.history, temperature, options.topP, 40, 1.1});
    if (holdReplies) {
      auto promise = std::make_shared<QPromise<QString>>();
      promise->start();
      m_held.append(promise);
      QFuture<QString> future = promise->future();
      const QString held = co_await future;
      co_return held;
    }
    co_return reply(prompt);
  }

  QCoro::Task<void> dispose() override { co_return; }

 private:
  static QCoro::AsyncGenerator<QString> stream(QStringList pieces, int failAfter, QString failure) {
    for (int i = 0; i < pieces.size(); ++i) {
      if (i == failAfter) throw AppError(failure);
      co_yield pieces[i];
    }
    if (failAfter >= pieces.size()) throw AppError(failure);
  }

  QList<std::shared_ptr<QPromise<QString>>> m_held;
};

inline QCoro::Task<std::shared_ptr<LocalAIEngine>> alreadyLoaded(std::shared_ptr<LocalAIEngine> engine) {
  co_return engine;
}

// Makes `engine` the container's loaded model, as if it had finished loading.
inline void presetEngine(ServiceContainer& container, std::shared_ptr<LocalAIEngine> engine) {
  auto entry = std::make_shared<AsyncEntry<LocalAIEngine>>(AsyncEntry<LocalAIEngine>::Release{});
  entry->start(alreadyLoaded(std::move(engine)));
  container.preset(aiEngineProvider, entry);
}

}  // namespace vantrell::test
