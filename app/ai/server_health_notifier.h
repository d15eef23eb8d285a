#pragma once

#include "core/notifier.h"
#include "core/provider.h"
#include "settings/settings_state.h"

#include <QStringList>

#include <memory>

namespace vantrell {

class CryptoUtils;
class InferenceServerClient;
class SettingsNotifier;

// Which engine serves each kind of model, and for an inference server
// whether it answers, with the models it offers.
struct EngineHealth {
  enum class Answer {
    local,     // this computer serves
    checking,  // a server is chosen, the question is on its way
    answers,
    fails,
  };
  Answer answer = Answer::local;
  QString server;  // the base URL, for a server
  QString model;   // the model name or file name that serves
  QString error;   // why the server does not answer
  QStringList models;  // what GET /models offered

  // The chat's engine line, naming the engine once: "This computer ·
  // tiny.gguf", "Inference server http://gpu-box:8080/v1 · qwen · ✓ answers",
  // "… · ⚠️ refused the connection (is it running?)." and so on.
  QString describe() const;
  // The settings' line under the engine drop-down, which already names the
  // engine (and the fields below it the server and the model): only what
  // they do not say, e.g. "The model file below runs inside Vantrell." or
  // "⚠️ The server refused the connection (is it running?)."
  QString stateLine() const;
  // The server answers but lists no model to pick: its name has to be typed.
  bool listsNoModels() const { return answer == Answer::answers && models.isEmpty(); }

  friend bool operator==(const EngineHealth&, const EngineHealth&) = default;
};

struct ServerHealth {
  EngineHealth language;
  EngineHealth embedding;
  friend bool operator==(const ServerHealth&, const ServerHealth&) = default;
};

// Asks the chosen servers whether they answer (GET /models) when they are
// chosen or their connection changes, and again on recheck (after a request
// to them failed). An answer that arrives after the choice changed again is
// dropped. Used on the UI thread.
class ServerHealthNotifier : public StateNotifier<ServerHealth> {
 public:
  enum class Kind { language, embedding };

  ServerHealthNotifier(std::shared_ptr<SettingsNotifier> settings, std::shared_ptr<CryptoUtils> crypto);
  ~ServerHealthNotifier() override;

  void recheck(Kind kind);

 private:
  void follow();
  void check(Kind kind, const EngineChoice& choice);
  EngineHealth& side(ServerHealth& h, Kind kind) const;

  std::shared_ptr<SettingsNotifier> m_settings;
  std::shared_ptr<CryptoUtils> m_crypto;
  EngineChoice m_language;
  EngineChoice m_embedding;
  QString m_modelFile;
  QString m_embedderFile;
  // Bumped per check of a kind: answers of older checks are dropped.
  int m_generation[2] = {0, 0};
  // The check under way per kind, closed when a newer one starts and at the
  // end, so that no question to a silent server holds up the exit.
  std::shared_ptr<InferenceServerClient> m_asking[2];
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

extern const Provider<ServerHealthNotifier> serverHealthProvider;

}  // namespace vantrell
