/*
 * Carries a chat message from the input field to a stored answer, and keeps the published state in
 * step on the way. A send stores the question first. It then reads the session back as history,
 * adds document excerpts when a collection is chosen, fits both to the model's window and streams
 * the reply piece by piece. The reply is stored as one string with its source list appended as
 * JSON, which the static readers split again. Every path publishes through show(), which derives
 * whether a stop is possible from the stop object of the exchange. The stored flag is set before
 * the idle state is published, so a listener reacting to idle can rely on it.
 */
#include "chat_controller.h"

#include "chat_providers.h"
#include "message_role.h"

#include "ai/ai_providers.h"
#include "ai/local_ai_engine.h"

#include "core/app_error.h"
#include "knowledge/document_chunk.h"
#include "knowledge/knowledge_controller.h"
#include "knowledge/knowledge_providers.h"
#include "knowledge/rag_recipe.h"
#include "knowledge/page_citation.h"
#include "knowledge/rag_retriever.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"
#include "storage/app_database.h"
#include "storage/storage_providers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <exception>

namespace vantrell {
namespace {

constexpr int kTitleLength = 20;

// Markers some models print as text at the end of a turn.
const QString kPieceMarkers[] = {QStringLiteral("<|file_separator|>"), QStringLiteral("<|end|>"),
                                 QStringLiteral("<|im_end|>"), QStringLiteral("<|eot_id|>")};

const QString kInstruction = QStringLiteral(
    "You are Vantrell, a professional, intelligent, and helpful assistant.\n"
    "You have the following document excerpts. Use this information as a foundation to answer the user's question "
    "in detail, clearly, and with a natural flow.\n"
    "If the documents contain the answer, explain the context in detail.\n"
    "If the documents contain absolutely no relevant information to the question, politely inform the user instead "
    "of inventing something.\n"
    "\n"
    "### DOCUMENT CONTEXT:\n");

// A text of 20 UTF-16 units stays whole, while one of 21 is cut to 20 and gains three dots.
QString sessionTitle(const QString& text) {
  return text.size() <= kTitleLength ? text : text.left(kTitleLength) + QStringLiteral("...");
}

// Works on a copy of one streamed piece and may return an empty string, which the stream loop
// skips.
QString withoutMarkers(QString piece) {
  for (const QString& marker : kPieceMarkers) piece.remove(marker);
  return piece;
}

}  // namespace

const QString ChatController::kSourcesMarker = QStringLiteral("|||SOURCES|||");

QString ChatController::templateFallbackNotice(const QString& failure) {
  return QStringLiteral("⚠️ The model's own chat template failed on this conversation (") + failure +
         QStringLiteral("). The answer was written in the CHATML template instead, which this model may follow less "
                        "well.");
}

ChatController::ChatController(ServiceContainer& container)
    : StateNotifier<ChatGenerationState>(ChatGenerationState{}), m_container(container) {}

void ChatController::show(bool generating, QString text) {
  // An attachment creates no stop object, so its status text is published without offering a stop.
  const bool canStop = generating && m_stop && !m_stop->requested();
  ChatGenerationState next{generating, std::move(text), canStop};
  // An unchanged state is not published again, so listeners are not woken for nothing.
  if (next != state()) setState(std::move(next));
}

void ChatController::stop() {
  if (!state().canStop) return;
  m_stop->request();
  // Publishing the same text again recomputes canStop, now false because the stop is requested; a
  // second press then returns at the check above.
  show(true, state().responseText);
}

QString ChatController::answerText(const QString& stored) {
  const qsizetype at = stored.indexOf(kSourcesMarker);
  return at < 0 ? stored : stored.left(at);
}

QStringList ChatController::sourcesOf(const QString& stored) {
  QStringList texts;
  for (const Source& s : sourceEntriesOf(stored)) texts.append(s.text);
  return texts;
}

QList<ChatController::Source> ChatController::sourceEntriesOf(const QString& stored) {
  const qsizetype at = stored.indexOf(kSourcesMarker);
  if (at < 0) return {};
  // Text that is not valid JSON gives a null document, whose array is empty, so a damaged list
  // reads as no sources.
  const QJsonDocument list = QJsonDocument::fromJson(stored.mid(at + kSourcesMarker.size()).toUtf8());
  QList<Source> sources;
  // Answers stored before locations were kept list their sources as texts.
  for (const QJsonValue& v : list.array()) {
    if (v.isString()) {
      sources.append({v.toString(), {}, std::nullopt});
    } else if (v.isObject()) {
      const QJsonObject o = v.toObject();
      Source s{o.value(QLatin1String("text")).toString(), o.value(QLatin1String("path")).toString(), std::nullopt};
      // toInt() gives 0 for a number that is not whole, so 0, -3 and 2.5 all leave the page unset,
      // while 12 is kept.
      if (o.value(QLatin1String("page")).isDouble() && o.value(QLatin1String("page")).toInt() > 0)
        s.page = o.value(QLatin1String("page")).toInt();
      sources.append(std::move(s));
    }
  }
  return sources;
}

QCoro::Task<qint64> ChatController::createSession(QString title) {
  std::shared_ptr<AppDatabase> db = m_container.read(dbProvider);
  ChatSessionsCompanion row;
  row.title = std::move(title);
  QCoro::Task<qint64> insert = db->insertSession(std::move(row));
  // The id exists only once the insert has finished, so nothing can point to the session before
  // its row is there.
  const qint64 id = co_await std::move(insert);
  // Known before the screen turns to the new session.
  m_exchangeSession = id;
  m_container.read(currentSessionIdProvider)->set(id);
  co_return id;
}

QCoro::Task<void> ChatController::storeMessage(qint64 session, QString role, QString content) {
  std::shared_ptr<AppDatabase> db = m_container.read(dbProvider);
  ChatMessagesCompanion row;
  row.sessionId = session;
  row.role = std::move(role);
  row.textContent = std::move(content);
  QCoro::Task<qint64> insert = db->insertMessage(std::move(row));
  co_await std::move(insert);
}

QCoro::Task<void> ChatController::sendMessage(std::optional<qint64> sessionId, QString text) {
  // The generating state is checked besides m_busy because attaching a document sets only the
  // former.
  if (m_busy || state().isGenerating || text.trimmed().isEmpty()) co_return;
  m_busy = true;
  // Clears the flag on every way out, including an exception from the stores below, which would
  // otherwise block all later sends.
  struct Release {
    bool& flag;
    ~Release() { flag = false; }
  } release{m_busy};

  qint64 session = 0;
  if (sessionId) {
    session = *sessionId;
  } else {
    QCoro::Task<qint64> create = createSession(sessionTitle(text));
    session = co_await std::move(create);
  }
  // Stored before exchange() reads the session, so the question is part of the history read there.
  // A failure here goes to the caller, as the try block has not begun.
  QCoro::Task<void> storeQuestion = storeMessage(session, kUserRole, text);
  co_await std::move(storeQuestion);

  // Must exist before the show() below, which would otherwise publish the answer as one that
  // cannot be stopped.
  m_stop = std::make_shared<GenerationStop>();
  m_exchangeSession = session;
  m_exchangeStored = false;
  show(true, QString());
  // C++ forbids co_await inside a catch handler, so the exception is kept here and the notice is
  // stored after the handler has ended.
  std::exception_ptr failure;
  try {
    // Gets both ids: the real session for reading and storing, and the one asked for, which is
    // empty when the session was just made.
    QCoro::Task<void> run = exchange(session, sessionId, text, m_stop);
    co_await std::move(run);
  } catch (...) {
    failure = std::current_exception();
  }
  m_stop.reset();
  if (failure) {
    QString notice;
    try {
      std::rethrow_exception(failure);
    } catch (const PromptTooLong& refused) {
      // Not a failure of the program: the sentence says what to do.
      notice = refused.message();
    } catch (...) {
      notice = QStringLiteral("Fehler: ") + currentErrorText();
    }
    try {
      QCoro::Task<void> storeNotice = storeMessage(session, kSystemRole, notice);
      co_await std::move(storeNotice);
      m_exchangeStored = true;
    } catch (...) {
      show(false, QString());
      // Passes on the error of storing the notice, not the one from the exchange. The state is
      // idle by then, so the chat does not stay stuck in generating.
      throw;
    }
  }
  show(false, QString());
}

QCoro::Task<void> ChatController::exchange(qint64 session, std::optional<qint64> requestedSession, QString text,
                                           std::shared_ptr<GenerationStop> stop) {
  std::shared_ptr<AsyncEntry<LocalAIEngine>> engineEntry = m_container.read(aiEngineProvider);
  QCoro::Task<std::shared_ptr<LocalAIEngine>> loading = engineEntry->future();
  const std::shared_ptr<LocalAIEngine> engine = co_await std::move(loading);

  std::shared_ptr<AppDatabase> db = m_container.read(dbProvider);
  QCoro::Task<QList<ChatMessage>> reading = db->getMessagesForSession(session);
  const QList<ChatMessage> messages = co_await std::move(reading);
  QList<PromptTurn> history;
  history.reserve(messages.size());
  for (const ChatMessage& m : messages) {
    // Stored answers carry their source list behind the marker; it is cut off so that the model
    // does not read JSON as part of its earlier replies.
    const QString content = m.role == kAiRole ? answerText(m.textContent) : m.textContent;
    history.append(PromptTurn{m.role, content});
  }

  // One copy serves the whole exchange, so the prompt is fitted and generated with the same format
  // even if the settings change in between.
  const SettingsState settings = m_container.read(settingsProvider)->state();
  const std::optional<qint64> collection = m_container.read(activeChatCollectionProvider)->state();

  QList<DocumentChunk> chunks;
  if (collection) {
    show(true, QStringLiteral("Querying documents ..."));
    std::optional<QString> retrievalSession;
    // The same decimal text that attachDocument() uses to name a session's collection. A session
    // made by this very send passes none.
    if (requestedSession) retrievalSession = QString::number(*requestedSession);
    std::shared_ptr<RagRetriever> retriever = m_container.read(ragRetrieverProvider);
    QCoro::Task<QList<DocumentChunk>> retrieving =
        retriever->getRawChunksForQuestion(text, *collection, retrievalSession);
    chunks = co_await std::move(retrieving);
  }
  // Takes the query status away, so it does not stand where the answer will appear.
  show(true, QString());

  // The conversation outgrows any window in the end: the newest turns and the
  // best excerpts that fit go to the model, the question always.
  QList<Source> sources;
  PromptParts parts = promptParts(text, chunks, sources);
  parts.turns = std::move(history);
  QCoro::Task<FittedPrompt> fitting = engine->fitPrompt(std::move(parts), settings.promptFormat);
  const FittedPrompt fitted = co_await std::move(fitting);
  // Relies on the fitted prompt keeping excerpts from the front: with 5 excerpts and 3 kept, the
  // first 3 sources remain, and the answer cites only what the model was given.
  sources = sources.mid(0, fitted.keptExcerpts);

  // The engine is held for the whole stream: a settings change meanwhile
  // disposes it, which ends the stream with an error instead of a torn answer.
  QString templateFailure;
  QCoro::AsyncGenerator<QString> stream =
      engine->generateStream(fitted.prompt, settings.promptFormat,
                             {.history = fitted.history,
                              .temperature = settings.temperature,
                              .topP = settings.topP,
                              .topK = int(settings.topK),
                              .repeatPenalty = settings.repeatPenalty,
                              .stop = std::move(stop),
                              .onTemplateFallback = [&templateFailure](const QString& f) { templateFailure = f; }});
  QString answer;
  auto it = co_await stream.begin();
  // The prompt is written by the time the stream starts.
  if (!templateFailure.isEmpty() && m_toldTemplateFallback.lock() != engine) {
    m_toldTemplateFallback = engine;
    // Stored before the answer, so the notice precedes it in the session.
    QCoro::Task<void> tell = storeMessage(session, kSystemRole, templateFallbackNotice(templateFailure));
    co_await std::move(tell);
  }
  while (it != stream.end()) {
    const QString piece = withoutMarkers(*it);
    if (!piece.isEmpty()) {
      answer += piece;
      // Publishes the whole answer so far rather than the piece, since the state replaces its text
      // each time.
      show(true, answer);
    }
    co_await ++it;
  }
  if (!sources.isEmpty()) {
    QJsonArray list;
    for (const Source& s : std::as_const(sources)) {
      QJsonObject o{{QStringLiteral("text"), s.text}};
      // Path and page are left out when unknown; sourceEntriesOf() reads a missing key back as an
      // empty path or no page.
      if (!s.path.isEmpty()) o.insert(QStringLiteral("path"), s.path);
      if (s.page) o.insert(QStringLiteral("page"), *s.page);
      list.append(o);
    }
    // Added after the last show(), so the marker and the JSON reach the store but never the text
    // on screen.
    answer += kSourcesMarker + QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
  }

  QCoro::Task<void> storeAnswer = storeMessage(session, kAiRole, answer);
  co_await std::move(storeAnswer);
  m_exchangeStored = true;
}

// Keeps the frame apart from the excerpts, so that excerpts can be dropped one by one while the
// instruction and the question stay whole. Excerpts and sources are appended in the same pass,
// which keeps their indexes equal for the cut in exchange().
PromptParts ChatController::promptParts(const QString& text, const QList<DocumentChunk>& chunks,
                                        QList<Source>& sources) {
  PromptParts parts;
  parts.question = text;
  parts.excerptsBefore = kInstruction;
  parts.excerptsAfter = QStringLiteral("\n\n### USER QUESTION:\n") + text + QStringLiteral("\n");
  int number = 0;
  for (const DocumentChunk& chunk : chunks) {
    const QString name = citationLabel(
        chunk.document ? chunk.document->fileName : QStringLiteral("Unknown document"), chunk.pages);
    parts.excerpts.append(QStringLiteral("--- Excerpt ") + QString::number(++number) + QStringLiteral(" (Source: ") +
                          name + QStringLiteral(") ---\n") + chunk.content + QStringLiteral("\n\n"));
    // Only the first page is kept: an excerpt from pages 12 to 14 points to page 12. A chunk
    // without a document gets an empty path.
    sources.append({QStringLiteral("[") + name + QStringLiteral("]\n") + chunk.content,
                    chunk.document ? chunk.document->filePath : QString(),
                    chunk.pages ? std::optional<int>(chunk.pages->first) : std::nullopt});
  }
  return parts;
}

QCoro::Task<void> ChatController::attachDocument(std::optional<qint64> sessionId, QString filePath) {
  if (filePath.isEmpty()) co_return;
  // Without a slash lastIndexOf() gives -1, so the cut starts at 0 and the whole path is the name.
  const QString fileName = filePath.mid(filePath.lastIndexOf(QLatin1Char('/')) + 1);
  m_exchangeSession = sessionId;
  m_exchangeStored = false;
  show(true, QStringLiteral("Analyzing Document ..."));
  // Covers making the session as well as the import: any failure ends here, the caller sees none,
  // and the state still returns to idle below.
  try {
    qint64 session = 0;
    if (sessionId) {
      session = *sessionId;
    } else {
      QCoro::Task<qint64> create = createSession(QStringLiteral("📎 ") + fileName);
      session = co_await std::move(create);
    }
    std::shared_ptr<KnowledgeController> knowledge = m_container.read(knowledgeControllerProvider);
    QCoro::Task<qint64> collectionTask = knowledge->getOrCreateSessionCollection(QString::number(session));
    const qint64 collection = co_await std::move(collectionTask);
    QCoro::Task<void> import = knowledge->importDocument(filePath, RagRecipe::chatAttachment(), collection);
    co_await std::move(import);
    QCoro::Task<void> confirm =
        storeMessage(session, kSystemRole,
                     QStringLiteral("📎 The document **") + fileName +
                         QStringLiteral("** has been added to the context. You can now ask questions about it."));
    co_await std::move(confirm);
    m_exchangeStored = true;
  } catch (...) {
    // The import reports its own failure; the chat shows no confirmation.
  }
  show(false, QString());
}

QCoro::Task<void> ChatController::deleteSession(qint64 sessionId) {
  std::shared_ptr<AppDatabase> db = m_container.read(dbProvider);
  QCoro::Task<void> removal = db->deleteSession(sessionId);
  co_await std::move(removal);
  auto current = m_container.read(currentSessionIdProvider);
  // Cleared only after the removal succeeded and only if the deleted session is the one shown, so
  // deleting another leaves the screen where it is.
  if (current->state() == sessionId) current->set(std::nullopt);
}

}  // namespace vantrell
