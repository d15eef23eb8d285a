#include "quick_chat_responder.h"

#include "quick_chat_channel.h"

#include "ai/ai_providers.h"
#include "ai/local_ai_engine.h"

#include "core/app_error.h"
#include "core/detach.h"
#include "core/service_container.h"
#include "platform/window_channel.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"

namespace vantrell {

namespace {

// chatML, or the model's own template when the settings choose it. A window
// without settings (tests that only preset an engine) writes chatML.
PromptFormat quickChatFormat(ServiceContainer& container) {
  try {
    return formatForChatMLCallers(container.read(settingsProvider)->state().promptFormat);
  } catch (const std::exception&) {
    return PromptFormat::chatML;
  }
}

}  // namespace

QuickChatResponder::QuickChatResponder(ServiceContainer& container, WindowChannel* channel, QObject* parent)
    : QObject(parent), m_container(container), m_channel(channel) {
  if (!m_channel) return;
  m_channel->setMethodCallHandler([this](const QString& method, const QVariant& argument) {
    if (method == quick_chat_channel::sendPrompt) detach(answer(argument.toString()), this);
    else if (method == quick_chat_channel::stopReply) stopReplies();
  });
}

QuickChatResponder::~QuickChatResponder() {
  if (m_channel) m_channel->setMethodCallHandler({});
}

void QuickChatResponder::stopReplies() {
  for (const std::shared_ptr<GenerationStop>& stop : m_running) stop->request();
}

QCoro::Task<void> QuickChatResponder::answer(QString prompt) {
  // The channel (and this object) may go while the reply streams: every send
  // goes through the guard, and `this` only through its own guard after a suspension.
  QPointer<WindowChannel> channel = m_channel;
  QPointer<QuickChatResponder> self(this);
  auto send = [channel](const QString& method, const QVariant& argument = {}) {
    if (channel) channel->invokeMethod(method, argument);
  };

  // Only an engine that is already loaded answers; a load still running or a
  // failed one is reported, not waited for.
  std::shared_ptr<LocalAIEngine> engine;
  try {
    engine = m_container.read(aiEngineProvider)->valueOrNull();
  } catch (const std::exception&) {
  }
  if (!engine) {
    send(quick_chat_channel::chatError, kEngineNotLoaded);
    co_return;
  }

  auto stop = std::make_shared<GenerationStop>();
  m_running.append(stop);
  struct Done {
    QPointer<QuickChatResponder> self;
    std::shared_ptr<GenerationStop> stop;
    ~Done() {
      if (self) self->m_running.removeOne(stop);
    }
  } done{self, stop};

  try {
    // The same rule as the chat's, though without history only the prompt can be too long.
    PromptParts parts;
    parts.question = prompt;
    const PromptFormat format = quickChatFormat(m_container);
    QCoro::Task<FittedPrompt> fitting = engine->fitPrompt(std::move(parts), format);
    const FittedPrompt fitted = co_await std::move(fitting);
    auto pieces = engine->generateStream(fitted.prompt, format,
                                         {.history = fitted.history, .stop = stop});
    QString buffer;
    qint64 count = 0;
    for (auto it = co_await pieces.begin(); it != pieces.end(); co_await ++it) {
      const QString& piece = *it;
      buffer += piece;
      ++count;
      if (count % 4 == 0 || piece.contains(QLatin1Char('\n'))) {
        send(quick_chat_channel::receiveToken, buffer);
        buffer.clear();
      }
    }
    if (!buffer.isEmpty()) send(quick_chat_channel::receiveToken, buffer);
    send(quick_chat_channel::chatDone);
  } catch (const PromptTooLong& refused) {
    send(quick_chat_channel::receiveToken, refused.message());
    send(quick_chat_channel::chatDone);
  } catch (const std::exception& e) {
    send(quick_chat_channel::chatError, errorText(e));
  }
}

}  // namespace vantrell
