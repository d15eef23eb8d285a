#pragma once

#include "chat_generation_state.h"

#include "ai/local_ai_engine.h"
#include "core/notifier.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vantrell {

class ServiceContainer;
struct DocumentChunk;

// Runs the chat's exchanges: stores the user's message, gathers context from
// the chosen bookshelf, streams the local model's answer into its state and
// stores it. Also attaches documents to a session and deletes sessions.
// Reaches the store, the engine, the settings and the knowledge base through
// the container when it needs them.
class ChatController : public StateNotifier<ChatGenerationState> {
  Q_OBJECT
 public:
  // Between an answer and the JSON list of its sources in a stored message.
  static const QString kSourcesMarker;

  explicit ChatController(ServiceContainer& container);

  // One exchange. Does nothing while one is under way or when the text is
  // blank. Without a session id a session is made, titled after the text,
  // and becomes the current one. Failures after the user's message is stored
  // become a "system" notice in the session.
  QCoro::Task<void> sendMessage(std::optional<qint64> sessionId, QString text);

  // Ends the answer being written where it stands; what was written so far is
  // stored as the answer, as a finished one would be. Does nothing unless
  // state().canStop.
  void stop();

  // Imports the file (txt, md, pdf or csv, chosen by the screen) into the
  // session's hidden bookshelf and confirms it in the session. An empty path
  // does nothing; an import failure leaves no message.
  QCoro::Task<void> attachDocument(std::optional<qint64> sessionId, QString filePath);

  // The session and its messages, in one transaction. Its hidden bookshelf
  // stays in the knowledge base.
  QCoro::Task<void> deleteSession(qint64 sessionId);

  // The notice a session gets when the model's own template failed and the
  // answer was written in chatML; shown once per loaded model.
  static QString templateFallbackNotice(const QString& failure);
  // The session the exchange under way (or the last one) belongs to; none
  // while an attachment's new session is still being made.
  std::optional<qint64> exchangeSession() const { return m_exchangeSession; }
  // Whether the last exchange to end stored a message in its session (the
  // answer, a notice or an attachment's confirmation). Set before the state
  // says that generation has ended.
  bool exchangeStoredMessage() const { return m_exchangeStored; }

  // The stored answer's text before its source list.
  static QString answerText(const QString& stored);
  // The source list of a stored answer, empty when it has none.
  static QStringList sourcesOf(const QString& stored);
  // One source of an answer: its text (headed by "[report.pdf, p. 12]"),
  // and where its document lies (empty for answers and documents from before
  // locations were kept) and at which page.
  struct Source {
    QString text;
    QString path;
    std::optional<int> page;
    friend bool operator==(const Source&, const Source&) = default;
  };
  static QList<Source> sourceEntriesOf(const QString& stored);

 private:
  QCoro::Task<void> exchange(qint64 session, std::optional<qint64> requestedSession, QString text,
                             std::shared_ptr<GenerationStop> stop);
  QCoro::Task<qint64> createSession(QString title);
  QCoro::Task<void> storeMessage(qint64 session, QString role, QString content);
  void show(bool generating, QString text);

  // The question with the excerpts as the budget may take them; `sources`
  // gets one entry per excerpt, in the same order.
  static PromptParts promptParts(const QString& text, const QList<DocumentChunk>& chunks, QList<Source>& sources);

  ServiceContainer& m_container;
  // Set from the first check to the end, so that two sends in quick
  // succession cannot both pass the check while the first is still storing.
  bool m_busy = false;
  // The stop of the exchange under way; none between exchanges.
  std::shared_ptr<GenerationStop> m_stop;
  // The engine whose template failure the chat has told of: told once, not
  // at every answer the same model writes.
  std::weak_ptr<LocalAIEngine> m_toldTemplateFallback;
  std::optional<qint64> m_exchangeSession;
  bool m_exchangeStored = false;
};

}  // namespace vantrell
