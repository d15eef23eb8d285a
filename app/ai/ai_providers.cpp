#include "ai_providers.h"

#include "gguf_embedder.h"
#include "gguf_text_engine.h"
#include "server_embedder.h"
#include "server_health_notifier.h"
#include "server_text_engine.h"

#include "core/app_error.h"
#include "core/detach.h"
#include "settings/secret_cipher.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"

#include <QPointer>

#include <algorithm>

namespace vantrell {
namespace {

QCoro::Task<std::shared_ptr<LocalAIEngine>> loadEngine(QString modelPath, qint64 contextWindow) {
  if (modelPath.isEmpty()) throw AppError(QStringLiteral("Please select a model in the settings."));
  auto engine = std::make_shared<GgufTextEngine>();
  co_await engine->initialize(modelPath, int(contextWindow));
  co_return engine;
}

QCoro::Task<std::shared_ptr<Embedder>> loadEmbedder(QString modelPath) {
  if (modelPath.isEmpty()) throw AppError(QStringLiteral("Please select a GGUF embedding model in the settings."));
  auto embedder = std::make_shared<GgufEmbedder>();
  co_await embedder->initialize(modelPath);
  co_return embedder;
}

// A failed request has the engine state ask the server again, when the
// state is shown at all (a command line run has none).
std::function<void(const QString&)> reportFaults(ServiceContainer& container, ServerHealthNotifier::Kind kind) {
  return [guarded = QPointer<ServiceContainer>(&container), kind](const QString&) {
    QMetaObject::invokeMethod(
        guarded.data(),
        [guarded, kind] {
          if (!guarded) return;
          if (auto health = guarded->peek(serverHealthProvider)) health->recheck(kind);
        },
        Qt::QueuedConnection);
  };
}

// The key is decrypted here so that a key that no longer opens (another
// secret key) becomes the engine's error rather than the provider's.
QCoro::Task<std::shared_ptr<LocalAIEngine>> connectEngine(EngineChoice choice, std::shared_ptr<CryptoUtils> crypto,
                                                          std::function<void(const QString&)> onFault) {
  ServerConnection connection = serverConnectionFor(choice, *crypto);
  connection.onFault = std::move(onFault);
  auto engine = std::make_shared<ServerTextEngine>(std::move(connection));
  co_await engine->initialize(QString(), 0);
  co_return engine;
}

QCoro::Task<std::shared_ptr<Embedder>> connectEmbedder(EngineChoice choice, std::shared_ptr<CryptoUtils> crypto,
                                                       std::function<void(const QString&)> onFault) {
  ServerConnection connection = serverConnectionFor(choice, *crypto);
  connection.onFault = std::move(onFault);
  auto embedder = std::make_shared<ServerEmbedder>(std::move(connection));
  co_await embedder->initialize();
  co_return embedder;
}

}  // namespace

ServerConnection serverConnectionFor(const EngineChoice& choice, const CryptoUtils& crypto) {
  ServerConnection c;
  c.baseUrl = QUrl(choice.baseUrl.trimmed());
  c.apiKey = crypto.decrypt(choice.sealedApiKey);
  c.model = choice.model.trimmed();
  c.requestTimeoutMs = int(std::max<qint64>(1, choice.requestTimeoutSeconds) * 1000);
  c.stallTimeoutMs = int(std::max<qint64>(1, choice.stallTimeoutSeconds) * 1000);
  c.parallelRequests = int(std::max<qint64>(1, choice.parallelRequests));
  return c;
}

// Release actions cannot wait: dispose stops the worker at once (a running
// generation ends before its next token) and frees the model on the worker
// while the new value may already be loading.
const AsyncProvider<LocalAIEngine> aiEngineProvider = makeAsyncProvider<LocalAIEngine>(
    "aiEngineProvider",
    [](Ref& ref) {
      const SettingsState settings = ref.watch(settingsProvider)->state();
      if (settings.languageEngine.useServer)
        return connectEngine(settings.languageEngine, ref.read(cryptoProvider),
                             reportFaults(ref.container(), ServerHealthNotifier::Kind::language));
      return loadEngine(settings.modelPath, settings.contextWindow);
    },
    [](LocalAIEngine& engine) { detach(engine.dispose()); });

const AsyncProvider<Embedder> embedderProvider = makeAsyncProvider<Embedder>(
    "embedderProvider",
    [](Ref& ref) {
      const SettingsState settings = ref.watch(settingsProvider)->state();
      if (settings.embeddingEngine.useServer)
        return connectEmbedder(settings.embeddingEngine, ref.read(cryptoProvider),
                               reportFaults(ref.container(), ServerHealthNotifier::Kind::embedding));
      return loadEmbedder(settings.embeddingModelPath);
    },
    [](Embedder& embedder) { detach(embedder.dispose()); });

}  // namespace vantrell
