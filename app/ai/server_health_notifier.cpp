/*
 * Keeps track, for the language and the embedding engine separately, of whether it runs locally or
 * on a server that answers, and puts that into words for the interface. Settings changes reach
 * follow(), which resets the side whose engine moved and calls check() for a server. check()
 * publishes the checking state and starts a detached request for the model list; its result is
 * taken only while the notifier lives and the generation is unchanged. Callers of check() must
 * raise the generation first, because check() itself only reads it.
 */
#include "server_health_notifier.h"

#include "ai_providers.h"
#include "inference_server_client.h"

#include "core/detach.h"
#include "core/service_container.h"
#include "settings/secret_cipher.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace vantrell {

namespace {

// An upper bound, not a fixed wait: a configured timeout of 60,000 ms becomes 15,000, while one of
// 5,000 stays.
constexpr int kCheckTimeoutMs = 15'000;

// What a check depends on: the fields that change where and how it asks.
bool sameServer(const EngineChoice& a, const EngineChoice& b) {
  // A difference in any other field counts as the same server and starts no check.
  return a.useServer == b.useServer && a.baseUrl == b.baseUrl && a.sealedApiKey == b.sealedApiKey &&
         a.model == b.model;
}

// Why the server does not answer, as a predicate: our own messages start
// with the server's name ("The inference server at <URL> refused …"), which
// the lines around it say already.
QString cause(const QString& error) {
  static const QRegularExpression ourName(QStringLiteral("^The inference server at \\S+ "));
  // Text without that opening comes back unchanged, which stateLine() uses to tell a predicate
  // from a full message.
  const QRegularExpressionMatch named = ourName.match(error);
  return named.hasMatch() ? error.mid(named.capturedLength()) : error;
}

QString upperFirst(QString text) {
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  return text;
}

}  // namespace

QString EngineHealth::describe() const {
  const QString sep = QStringLiteral(" · ");
  if (answer == Answer::local)
    return model.isEmpty() ? QStringLiteral("This computer") : QStringLiteral("This computer") + sep + model;
  QString line = QStringLiteral("Inference server ") + server;
  if (!model.isEmpty()) line += sep + model;
  switch (answer) {
    case Answer::checking: return line + sep + QStringLiteral("checking …");
    case Answer::answers: return line + sep + QStringLiteral("✓ answers");
    case Answer::fails: return line + sep + QStringLiteral("⚠️ ") + cause(error);
    // Already returned above; listed so that the switch names every value.
    case Answer::local: break;
  }
  return line;
}

QString EngineHealth::stateLine() const {
  switch (answer) {
    // The file's row below names it, or says that none is chosen.
    case Answer::local: return QStringLiteral("The model file below runs inside Vantrell.");
    case Answer::checking: return QStringLiteral("Asking the server whether it answers …");
    case Answer::answers:
      if (models.isEmpty())
        return QStringLiteral("⚠️ The server answers but lists no models: type the model's name below.");
      return models.size() == 1 ? QStringLiteral("✓ The server answers and offers 1 model.")
                                : QStringLiteral("✓ The server answers and offers %1 models.").arg(models.size());
    case Answer::fails: {
      const QString why = cause(error);
      // If cause() cut nothing, the message stands alone and only gets a capital: "the URL is not
      // valid." becomes "The URL is not valid." If it cut the server's name, "refused the
      // connection" needs a subject and becomes "The server refused the connection".
      return QStringLiteral("⚠️ ") + (why == error ? upperFirst(why) : QStringLiteral("The server ") + why);
    }
  }
  return {};
}

ServerHealthNotifier::ServerHealthNotifier(std::shared_ptr<SettingsNotifier> settings,
                                           std::shared_ptr<CryptoUtils> crypto)
    : StateNotifier<ServerHealth>({}), m_settings(std::move(settings)), m_crypto(std::move(crypto)) {
  connect(m_settings.get(), &NotifierBase::changed, this, &ServerHealthNotifier::follow);
  // The signal reports only later changes, so the settings as they stand now are taken up here.
  follow();
}

ServerHealthNotifier::~ServerHealthNotifier() {
  *m_alive = false;
  // The alive flag is lowered before this: should closing a client resume its waiting check at
  // once, that check already sees that it must not touch the notifier.
  for (auto& client : m_asking)
    if (client) client->close();
}

EngineHealth& ServerHealthNotifier::side(ServerHealth& h, Kind kind) const {
  return kind == Kind::language ? h.language : h.embedding;
}

void ServerHealthNotifier::follow() {
  const SettingsState& s = m_settings->state();
  ServerHealth next = state();
  // Compared before the members below are overwritten. A new model file counts as a move even
  // while a server is chosen, and then the server is asked again.
  const bool languageMoved = !sameServer(s.languageEngine, m_language) || s.modelPath != m_modelFile;
  const bool embeddingMoved = !sameServer(s.embeddingEngine, m_embedding) || s.embeddingModelPath != m_embedderFile;
  m_language = s.languageEngine;
  m_embedding = s.embeddingEngine;
  m_modelFile = s.modelPath;
  m_embedderFile = s.embeddingModelPath;
  if (!languageMoved && !embeddingMoved) return;
  // The list of models stays while the same server is asked again (a new
  // key, another model): it is the server's, not the choice's.
  if (languageMoved) {
    // Read before the reset, which clears both the server and the list. The server field is filled
    // only by check(), so a side that was local has none to match a server's URL.
    const QStringList models = s.languageEngine.baseUrl == next.language.server ? next.language.models : QStringList();
    next.language = {};
    next.language.models = models;
    if (!m_language.useServer) next.language.model = QFileInfo(m_modelFile).fileName();
    // Outdates an answer still on its way, also when the choice went back to this computer and no
    // new check follows.
    ++m_generation[0];
  }
  if (embeddingMoved) {
    const QStringList models =
        s.embeddingEngine.baseUrl == next.embedding.server ? next.embedding.models : QStringList();
    next.embedding = {};
    next.embedding.models = models;
    if (!m_embedding.useServer) next.embedding.model = QFileInfo(m_embedderFile).fileName();
    ++m_generation[1];
  }
  // Published before the checks start, because check() builds on state() and would otherwise bring
  // back the old values.
  setState(next);
  if (languageMoved && m_language.useServer) check(Kind::language, m_language);
  if (embeddingMoved && m_embedding.useServer) check(Kind::embedding, m_embedding);
}

void ServerHealthNotifier::recheck(Kind kind) {
  const EngineChoice& choice = kind == Kind::language ? m_language : m_embedding;
  if (!choice.useServer) return;
  ++m_generation[kind == Kind::language ? 0 : 1];
  check(kind, choice);
}

void ServerHealthNotifier::check(Kind kind, const EngineChoice& choice) {
  ServerHealth next = state();
  EngineHealth& h = side(next, kind);
  // Carried over the reset, so the known models remain on offer while the server is asked again.
  const QStringList models = h.models;
  h = {};
  h.answer = EngineHealth::Answer::checking;
  h.server = choice.baseUrl;
  h.model = choice.model;
  h.models = models;
  setState(next);
  const int slot = kind == Kind::language ? 0 : 1;
  const int generation = m_generation[slot];
  ServerConnection connection;
  // Set when no usable connection comes out of the choice. The task below then runs without a
  // client and goes straight to the failed state with this text.
  QString refused;
  try {
    connection = serverConnectionFor(choice, *m_crypto);
  } catch (const AppError& e) {
    refused = e.message();
  }
  if (refused.isEmpty() && (!connection.baseUrl.isValid() || connection.baseUrl.host().isEmpty()))
    refused = QStringLiteral("the URL is not valid.");
  // A question, not work: a server that is up answers the model list at once.
  connection.requestTimeoutMs = std::min(connection.requestTimeoutMs, kCheckTimeoutMs);
  // The older request is closed here; its late result is also turned away by the generation test.
  if (m_asking[slot]) m_asking[slot]->close();
  m_asking[slot] = refused.isEmpty() ? std::make_shared<InferenceServerClient>(connection) : nullptr;
  // The lambda captures nothing on purpose: it is a temporary that is gone after this statement,
  // while a coroutine's parameters are kept in its own frame across the wait.
  detach(
      [](ServerHealthNotifier* self, std::shared_ptr<bool> alive, Kind kind, int generation,
         std::shared_ptr<InferenceServerClient> client, QString error) -> QCoro::Task<void> {
        QStringList models;
        if (client) {
          try {
            QCoro::Task<QStringList> listing = client->listModels();
            models = co_await std::move(listing);
          } catch (const AppError& e) {
            error = e.message();
          } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
          }
        }
        const int slot = kind == Kind::language ? 0 : 1;
        // The flag has to be tested first, since self may no longer exist; only then may its
        // generation be read.
        if (!*alive || self->m_generation[slot] != generation) co_return;
        // Safe to clear only after the generation test, as the slot could otherwise hold a newer
        // check's client.
        self->m_asking[slot].reset();
        // Read anew after the wait, so that changes to the other side in the meantime are kept.
        ServerHealth next = self->state();
        EngineHealth& h = self->side(next, kind);
        h.answer = error.isEmpty() ? EngineHealth::Answer::answers : EngineHealth::Answer::fails;
        h.error = error;
        // After a failure the earlier list stays.
        if (error.isEmpty()) h.models = models;
        self->setState(next);
      }(this, m_alive, kind, generation, m_asking[slot], refused),
      this);
}

const Provider<ServerHealthNotifier> serverHealthProvider("serverHealthProvider", [](Ref& ref) {
  return std::make_shared<ServerHealthNotifier>(ref.read(settingsProvider), ref.read(cryptoProvider));
});

}  // namespace vantrell
