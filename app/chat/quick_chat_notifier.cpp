#include "quick_chat_notifier.h"

#include "quick_chat_channel.h"

#include "platform/window_channel.h"

namespace vantrell {

QuickChatNotifier::QuickChatNotifier(WindowChannel* channel, Clock clock)
    : StateNotifier<QList<QuickChatMessage>>({}), m_channel(channel), m_clock(std::move(clock)) {
  if (!m_clock) m_clock = [] { return QDateTime::currentDateTime(); };
  if (m_channel)
    m_channel->setMethodCallHandler([this](const QString& method, const QVariant& argument) { onCall(method, argument); });
}

// The channel end belongs to the window and may outlive this holder.
QuickChatNotifier::~QuickChatNotifier() {
  if (m_channel) m_channel->setMethodCallHandler({});
}

void QuickChatNotifier::sendMessage(const QString& text) {
  if (text.trimmed().isEmpty() || m_generating) return;
  const QDateTime now = m_clock();
  const qint64 ms = now.toMSecsSinceEpoch();
  m_generating = true;
  QList<QuickChatMessage> next = state();
  next.append(QuickChatMessage{QStringLiteral("usr_") + QString::number(ms), text, MessageRole::user, now});
  next.append(QuickChatMessage{QStringLiteral("ast_") + QString::number(ms + 1), QString(), MessageRole::ai, now.addMSecs(1)});
  setState(std::move(next));
  if (m_channel) m_channel->invokeMethod(quick_chat_channel::sendPrompt, text);
}

void QuickChatNotifier::clear() { setState({}); }

void QuickChatNotifier::stop() {
  if (sendAction() != SendAction::stop) return;
  m_stopping = true;
  // Same messages, new list: the screen draws the button anew.
  setState(QList<QuickChatMessage>(state()));
  if (m_channel) m_channel->invokeMethod(quick_chat_channel::stopReply, {});
}

void QuickChatNotifier::onCall(const QString& method, const QVariant& argument) {
  if (method == quick_chat_channel::receiveToken) {
    // A reply whose conversation was cleared meanwhile has nowhere to go.
    if (state().isEmpty()) return;
    QList<QuickChatMessage> next = state();
    next.last().text += argument.toString();
    setState(std::move(next));
  } else if (method == quick_chat_channel::chatDone) {
    m_generating = false;
    m_stopping = false;
    // Same messages, new list: the last bubble is drawn again, now formatted.
    setState(QList<QuickChatMessage>(state()));
  } else if (method == quick_chat_channel::chatError) {
    // The overlay shows nothing of the error; the bubble keeps what arrived.
    m_generating = false;
    m_stopping = false;
    // New list: the screen draws the send button anew.
    setState(QList<QuickChatMessage>(state()));
  }
}

}  // namespace vantrell
