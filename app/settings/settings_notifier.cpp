/*
 * Keeps the settings as one state record and mirrors each change into the preferences store. The
 * constructor builds the first state from the store, with defaults for missing entries; after
 * that, each setter publishes a changed copy and then writes the same value under its key. The two
 * engine choices share one set of key suffixes under different prefixes, and their API keys are
 * sealed before they reach either the state or the store.
 */
#include "settings_notifier.h"

#include "secret_cipher.h"

#include "platform/preferences_store.h"

namespace vantrell {

namespace keys = settings_keys;

// The base class is initialised before m_store, so the state is built from the parameter while it
// still holds the store; only then is the pointer moved away.
SettingsNotifier::SettingsNotifier(std::shared_ptr<PreferencesStore> store)
    : StateNotifier<SettingsState>(build(*store)), m_store(std::move(store)) {}

namespace {

EngineChoice readEngine(const PreferencesStore& store, const QString& prefix) {
  // d stays untouched and supplies the defaults, so they are defined only in EngineChoice itself.
  EngineChoice d;
  EngineChoice c;
  // Only the exact text "server" selects the server; a missing or unknown value means the local
  // engine.
  c.useServer = store.getString(prefix + QStringLiteral("Engine")).value_or(QString()) == QStringLiteral("server");
  c.baseUrl = store.getString(prefix + QStringLiteral("ServerUrl")).value_or(d.baseUrl);
  c.sealedApiKey = store.getString(prefix + QStringLiteral("ServerApiKey")).value_or(d.sealedApiKey);
  // A key that is not sealed was not written here; it is not used.
  if (!c.sealedApiKey.startsWith(CryptoUtils::kPrefix)) c.sealedApiKey.clear();
  c.model = store.getString(prefix + QStringLiteral("ServerModel")).value_or(d.model);
  c.requestTimeoutSeconds = store.getInt(prefix + QStringLiteral("RequestTimeout")).value_or(d.requestTimeoutSeconds);
  c.stallTimeoutSeconds = store.getInt(prefix + QStringLiteral("StallTimeout")).value_or(d.stallTimeoutSeconds);
  c.parallelRequests = store.getInt(prefix + QStringLiteral("ParallelRequests")).value_or(d.parallelRequests);
  return c;
}

}  // namespace

// Static, and handed the store as an argument, because it runs before the object's own members
// exist. Numbers are taken as stored, without a range check; only the two enum settings are
// checked, by their index functions.
SettingsState SettingsNotifier::build(const PreferencesStore& store) {
  SettingsState d;
  SettingsState s;
  s.modelPath = store.getString(keys::modelPath).value_or(d.modelPath);
  s.embeddingModelPath = store.getString(keys::embeddingModelPath).value_or(d.embeddingModelPath);
  s.embedderDimension = store.getInt(keys::embedderDimension).value_or(d.embedderDimension);
  // The default goes through its index and back, so a missing entry and a stored index take the
  // same path. A missing entry gives the format set in SettingsState, while an index out of range
  // gives chatML, whatever that default is.
  s.promptFormat = promptFormatFromIndex(store.getInt(keys::promptFormat).value_or(promptFormatIndex(d.promptFormat)));
  s.temperature = store.getDouble(keys::temperature).value_or(d.temperature);
  s.sttLanguage = store.getString(keys::sttLanguage).value_or(d.sttLanguage);
  s.topK = store.getInt(keys::topK).value_or(d.topK);
  s.topP = store.getDouble(keys::topP).value_or(d.topP);
  s.repeatPenalty = store.getDouble(keys::repeatPenalty).value_or(d.repeatPenalty);
  s.contextWindow = store.getInt(keys::contextWindow).value_or(d.contextWindow);
  s.searchMode = searchModeFromIndex(store.getInt(keys::searchMode).value_or(searchModeIndex(d.searchMode)));
  s.runsKeptPerWorkflow = store.getInt(keys::runsKeptPerWorkflow).value_or(d.runsKeptPerWorkflow);
  s.runValuesMegabytes = store.getInt(keys::runValuesMegabytes).value_or(d.runValuesMegabytes);
  s.languageEngine = readEngine(store, keys::languageEnginePrefix);
  s.embeddingEngine = readEngine(store, keys::embeddingEnginePrefix);
  return s;
}

// The pattern of all the simple setters: the patch names just the field that changes, and the
// store is written under the same key that build() reads. A key that differs between the two would
// lose the setting at the next start.
void SettingsNotifier::setModelPath(const QString& path) {
  setState(state().copyWith({.modelPath = path}));
  m_store->setString(keys::modelPath, path);
}

void SettingsNotifier::setEmbeddingModelPath(const QString& path) {
  setState(state().copyWith({.embeddingModelPath = path}));
  m_store->setString(keys::embeddingModelPath, path);
}

void SettingsNotifier::setEmbedderDimension(qint64 dimension) {
  setState(state().copyWith({.embedderDimension = dimension}));
  m_store->setInt(keys::embedderDimension, dimension);
}

// Stored as a number, so build() can turn it back with promptFormatFromIndex.
void SettingsNotifier::setPromptFormat(PromptFormat format) {
  setState(state().copyWith({.promptFormat = format}));
  m_store->setInt(keys::promptFormat, promptFormatIndex(format));
}

void SettingsNotifier::setTemperature(double value) {
  setState(state().copyWith({.temperature = value}));
  m_store->setDouble(keys::temperature, value);
}

void SettingsNotifier::setSttLanguage(const QString& locale) {
  setState(state().copyWith({.sttLanguage = locale}));
  m_store->setString(keys::sttLanguage, locale);
}

void SettingsNotifier::setTopK(qint64 value) {
  setState(state().copyWith({.topK = value}));
  m_store->setInt(keys::topK, value);
}

void SettingsNotifier::setTopP(double value) {
  setState(state().copyWith({.topP = value}));
  m_store->setDouble(keys::topP, value);
}

void SettingsNotifier::setRepeatPenalty(double value) {
  setState(state().copyWith({.repeatPenalty = value}));
  m_store->setDouble(keys::repeatPenalty, value);
}

void SettingsNotifier::setContextWindow(qint64 tokens) {
  setState(state().copyWith({.contextWindow = tokens}));
  m_store->setInt(keys::contextWindow, tokens);
}

void SettingsNotifier::setSearchMode(SearchMode mode) {
  setState(state().copyWith({.searchMode = mode}));
  m_store->setInt(keys::searchMode, searchModeIndex(mode));
}

void SettingsNotifier::setRunRetention(qint64 runsPerWorkflow, qint64 valueMegabytes) {
  // Both limits go into one patch, so no state is published that pairs a new limit with an old
  // one.
  setState(state().copyWith({.runsKeptPerWorkflow = runsPerWorkflow, .runValuesMegabytes = valueMegabytes}));
  m_store->setInt(keys::runsKeptPerWorkflow, runsPerWorkflow);
  m_store->setInt(keys::runValuesMegabytes, valueMegabytes);
}

// Turns a key typed as plain text into its sealed form. An empty key stays empty and a sealed one
// passes through, so a choice taken from the state can be handed back without being sealed twice.
// The cipher key is fetched only when there is something to seal, which may create and flush it in
// the store.
EngineChoice SettingsNotifier::sealed(EngineChoice choice) const {
  if (!choice.sealedApiKey.isEmpty() && !choice.sealedApiKey.startsWith(CryptoUtils::kPrefix))
    choice.sealedApiKey = CryptoUtils(CryptoUtils::keyFromPreferences(*m_store)).encrypt(choice.sealedApiKey);
  return choice;
}

// The suffixes and the "server" text must match readEngine(). With the prefix "x", for example,
// the address goes to "xServerUrl" and the model to "xServerModel".
void SettingsNotifier::storeEngine(const QString& prefix, const EngineChoice& c) {
  m_store->setString(prefix + QStringLiteral("Engine"), c.useServer ? QStringLiteral("server") : QStringLiteral("local"));
  m_store->setString(prefix + QStringLiteral("ServerUrl"), c.baseUrl);
  m_store->setString(prefix + QStringLiteral("ServerApiKey"), c.sealedApiKey);
  m_store->setString(prefix + QStringLiteral("ServerModel"), c.model);
  m_store->setInt(prefix + QStringLiteral("RequestTimeout"), c.requestTimeoutSeconds);
  m_store->setInt(prefix + QStringLiteral("StallTimeout"), c.stallTimeoutSeconds);
  m_store->setInt(prefix + QStringLiteral("ParallelRequests"), c.parallelRequests);
}

void SettingsNotifier::setLanguageEngine(EngineChoice choice) {
  // Sealing comes first: the published state and the stored value then hold the same sealed key,
  // and if sealing throws, neither has changed.
  choice = sealed(std::move(choice));
  setState(state().copyWith({.languageEngine = choice}));
  storeEngine(keys::languageEnginePrefix, choice);
}

void SettingsNotifier::setEmbeddingEngine(EngineChoice choice) {
  // Same order as for the language engine; storing an unsealed key would also make readEngine()
  // discard it at the next start.
  choice = sealed(std::move(choice));
  setState(state().copyWith({.embeddingEngine = choice}));
  storeEngine(keys::embeddingEnginePrefix, choice);
}

}  // namespace vantrell
