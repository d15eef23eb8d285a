/*
 * Checks how settings travel between the notifier, the preferences file and the service container.
 * Several cases put a SettingsNotifier on a store in a fresh folder, change it through its setters
 * and look at the published record. For a restart the store is flushed first, then its file is
 * copied and read by a second store and notifier; without the flush the copy could lack the
 * change. The container cases preset the stores before the first read, since an entry that needs
 * them throws otherwise.
 */
#include "settings/settings_notifier.h"
#include "startup/router_providers.h"

#include "test_env.h"

#include "core/service_container.h"
#include "platform/preferences_store.h"
#include "settings/onboarding_notifier.h"
#include "settings/secret_cipher.h"
#include "settings/settings_providers.h"
#include "startup/router.h"

#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <functional>

using namespace vantrell;

namespace {

std::shared_ptr<PreferencesStore> freshStore() {
  return std::make_shared<PreferencesStore>(test::freshDir() + QStringLiteral("/preferences.ini"));
}

// A new start: a store read from the file on disk. The file is copied first
// because QSettings shares one in-memory copy per path within a process.
std::shared_ptr<PreferencesStore> restartedFrom(const PreferencesStore& store) {
  const QString copy = test::freshDir() + QStringLiteral("/preferences.ini");
  // QFile::copy returns false when the source does not exist and never overwrites, hence the fresh
  // folder for the target. EXPECT is used because ASSERT needs a function that returns void.
  EXPECT_TRUE(QFile::copy(store.filePath(), copy));
  return std::make_shared<PreferencesStore>(copy);
}

TEST(SettingsTest, EmptyStoreGivesTheDefaults) {
  SettingsNotifier n(freshStore());
  const SettingsState& s = n.state();
  EXPECT_EQ(s.modelPath, "");
  EXPECT_EQ(s.embeddingModelPath, "");
  EXPECT_EQ(s.embedderDimension, 384);
  EXPECT_EQ(s.promptFormat, PromptFormat::chatML);
  EXPECT_DOUBLE_EQ(s.temperature, 0.7);
  EXPECT_EQ(s.sttLanguage, "en_US");
  EXPECT_EQ(s.topK, 40);
  EXPECT_DOUBLE_EQ(s.topP, 0.9);
  EXPECT_DOUBLE_EQ(s.repeatPenalty, 1.1);
  EXPECT_EQ(s.contextWindow, 4096);
  EXPECT_EQ(s.searchMode, SearchMode::hybrid);
}

// Each setter publishes a new record at once and survives a restart (a new
// store object reading the same file after the pending write is flushed).
TEST(SettingsTest, EverySetterPublishesWritesItsKeyAndRoundTripsThroughARestart) {
  struct Case {
    const char* key;
    std::function<void(SettingsNotifier&)> set;
    // Asked twice per case, of the live record and of the one read back after the restart.
    std::function<bool(const SettingsState&)> holds;
  };
  // Each value differs from its default, topK 7 against 40 for example, because the loop requires
  // the record to change.
  const std::vector<Case> cases = {
      {"modelPath", [](auto& n) { n.setModelPath("/m/llm.gguf"); }, [](auto& s) { return s.modelPath == "/m/llm.gguf"; }},
      {"embeddingModelPath", [](auto& n) { n.setEmbeddingModelPath("/m/e.gguf"); },
       [](auto& s) { return s.embeddingModelPath == "/m/e.gguf"; }},
      {"embedderDimension", [](auto& n) { n.setEmbedderDimension(768); }, [](auto& s) { return s.embedderDimension == 768; }},
      {"promptFormat", [](auto& n) { n.setPromptFormat(PromptFormat::gemma); },
       [](auto& s) { return s.promptFormat == PromptFormat::gemma; }},
      {"temperature", [](auto& n) { n.setTemperature(1.5); }, [](auto& s) { return s.temperature == 1.5; }},
      {"sttLanguage", [](auto& n) { n.setSttLanguage("de_DE"); }, [](auto& s) { return s.sttLanguage == "de_DE"; }},
      {"topK", [](auto& n) { n.setTopK(7); }, [](auto& s) { return s.topK == 7; }},
      {"topP", [](auto& n) { n.setTopP(0.35); }, [](auto& s) { return s.topP == 0.35; }},
      {"repeatPenalty", [](auto& n) { n.setRepeatPenalty(1.25); }, [](auto& s) { return s.repeatPenalty == 1.25; }},
      {"contextWindow", [](auto& n) { n.setContextWindow(16384); }, [](auto& s) { return s.contextWindow == 16384; }},
      {"searchMode", [](auto& n) { n.setSearchMode(SearchMode::keywordsOnly); },
       [](auto& s) { return s.searchMode == SearchMode::keywordsOnly; }},
      {"llmEngine",
       [](auto& n) {
         n.setLanguageEngine({.useServer = true, .baseUrl = "http://gpu-box:8080/v1", .model = "qwen",
                              .requestTimeoutSeconds = 60, .stallTimeoutSeconds = 10, .parallelRequests = 2});
       },
       [](auto& s) {
         // The last term makes sure that the language engine's values do not end up in the
         // embedding engine as well.
         return s.languageEngine.useServer && s.languageEngine.baseUrl == "http://gpu-box:8080/v1" &&
                s.languageEngine.model == "qwen" && s.languageEngine.requestTimeoutSeconds == 60 &&
                s.languageEngine.stallTimeoutSeconds == 10 && s.languageEngine.parallelRequests == 2 &&
                !s.embeddingEngine.useServer;
       }},
      {"embedEngine",
       [](auto& n) { n.setEmbeddingEngine({.useServer = true, .baseUrl = "http://e:9/v1", .model = "bge"}); },
       [](auto& s) {
         return s.embeddingEngine.useServer && s.embeddingEngine.model == "bge" && !s.languageEngine.useServer;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    auto store = freshStore();
    SettingsNotifier n(store);
    const SettingsState before = n.state();
    QSignalSpy changed(&n, &NotifierBase::changed);
    c.set(n);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(c.holds(n.state()));
    EXPECT_NE(n.state(), before);
    EXPECT_TRUE(store->contains(QString::fromUtf8(c.key)));
    store->flush();

    SettingsNotifier restarted(restartedFrom(*store));
    // The doubles are compared exactly: 0.35 has no exact binary form, so the stored text must
    // carry enough digits to give the same double back.
    EXPECT_TRUE(c.holds(restarted.state()));
    // Comparing whole records also covers what holds leaves out, such as the embedding engine's
    // baseUrl.
    EXPECT_EQ(restarted.state(), n.state());
  }
}

TEST(SettingsTest, EngineChoicesDefaultToThisComputerWithTheServersDefaults) {
  SettingsNotifier n(freshStore());
  for (const EngineChoice& c : {n.state().languageEngine, n.state().embeddingEngine}) {
    EXPECT_FALSE(c.useServer);
    EXPECT_EQ(c.requestTimeoutSeconds, 120);
    EXPECT_EQ(c.stallTimeoutSeconds, 30);
    EXPECT_EQ(c.parallelRequests, 4);
    EXPECT_EQ(c.sealedApiKey, "");
  }
}

// The key given in clear is held and stored only encrypted, opens again with
// the stored secret key after a restart, and a key written in clear into the
// file by hand is not taken.
TEST(SettingsTest, AnApiKeyIsKeptOnlyInItsEncryptedForm) {
  const QString key = QStringLiteral("sk-test-7f3a9c1e");
  auto store = freshStore();
  SettingsNotifier n(store);
  // The setter takes the key in clear through sealedApiKey and encrypts it before it publishes the
  // record.
  n.setLanguageEngine({.useServer = true, .baseUrl = "http://gpu-box:8080/v1", .sealedApiKey = key, .model = "m"});
  const QString sealed = n.state().languageEngine.sealedApiKey;
  EXPECT_TRUE(sealed.startsWith("ENC:"));
  EXPECT_FALSE(sealed.contains(key));
  EXPECT_EQ(store->getString("llmServerApiKey"), sealed);
  // The setter has to tell a sealed key from a clear one. Sealing it a second time would leave
  // encrypted text after one decrypt.
  n.setLanguageEngine(n.state().languageEngine);  // a sealed key stays as it is
  EXPECT_EQ(n.state().languageEngine.sealedApiKey, sealed);
  store->flush();
  QFile file(store->filePath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_FALSE(file.readAll().contains(key.toUtf8()));

  auto restarted = restartedFrom(*store);
  SettingsNotifier again(restarted);
  EXPECT_EQ(again.state().languageEngine.sealedApiKey, sealed);
  // The secret key is read from the restarted store, so it must have reached the file together
  // with the sealed text; a newly made one would not open it.
  EXPECT_EQ(CryptoUtils(CryptoUtils::keyFromPreferences(*restarted)).decrypt(sealed), key);

  restarted->setString("embedServerApiKey", key);
  EXPECT_EQ(SettingsNotifier::build(*restarted).embeddingEngine.sealedApiKey, "");
}

// Because the number is what the file holds, the order of the enumerators is part of the file
// format: moving gemma from 1 or mistral from 3 would change what existing files mean.
TEST(SettingsTest, PromptFormatIsStoredAsItsIndex) {
  auto store = freshStore();
  SettingsNotifier n(store);
  n.setPromptFormat(PromptFormat::gemma);
  EXPECT_EQ(store->getInt("promptFormat"), 1);
  n.setPromptFormat(PromptFormat::mistral);
  EXPECT_EQ(store->getInt("promptFormat"), 3);
}

TEST(SettingsTest, UnreadableOrOutOfRangeValuesFallBackToDefaults) {
  const QString path = test::freshDir() + "/preferences.ini";
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // QSettings keeps keys without a group under General. The good temperature and contextWindow
  // stand among bad entries to show that a bad value resets only its own field: topK=lots gives
  // 40, while temperature stays 0.2.
  f.write("[General]\npromptFormat=9\ntopK=lots\ntemperature=0.2\ncontextWindow=16384\nsearchMode=3\n");
  f.close();
  SettingsNotifier n(std::make_shared<PreferencesStore>(path));
  EXPECT_EQ(n.state().promptFormat, PromptFormat::chatML);
  EXPECT_EQ(n.state().topK, 40);
  EXPECT_DOUBLE_EQ(n.state().temperature, 0.2);
  EXPECT_EQ(n.state().contextWindow, 16384);
  EXPECT_EQ(n.state().searchMode, SearchMode::hybrid);
}

// An entry watching the settings (as the model engine does) is built anew
// after any settings change, and its release action runs before.
TEST(SettingsTest, SettingsChangeRebuildsWatchingEntries) {
  // Counted per run of the case, so it holds when the case is repeated;
  // declared before the container, whose end runs the last release action.
  int builds = 0, releases = 0;
  // The returned number is the count of builds, so a read tells whether it got the kept value or a
  // new one.
  const Provider<int> countingEngine("countingEngine", [&builds, &releases](Ref& ref) {
    ref.watch(settingsProvider);
    ++builds;
    ref.onDispose([&releases] { ++releases; });
    return std::make_shared<int>(builds);
  });
  ServiceContainer c;
  auto store = freshStore();
  c.preset(settingsPreferencesProvider, store);
  c.preset(onboardingPreferencesProvider, store);

  EXPECT_EQ(*c.read(countingEngine), 1);
  EXPECT_EQ(*c.read(countingEngine), 1);
  c.read(settingsProvider)->setTemperature(1.2);
  // The release has run by the time the setter returns, before the entry is read again.
  EXPECT_EQ(releases, 1);
  EXPECT_EQ(*c.read(countingEngine), 2);
  c.read(settingsProvider)->setTopK(12);
  EXPECT_EQ(*c.read(countingEngine), 3);
  EXPECT_EQ(releases, 2);
}

TEST(SettingsTest, ReadingSettingsWithoutThePresetStoreFails) {
  ServiceContainer c;
  EXPECT_THROW(c.read(settingsProvider), AppError);
  EXPECT_THROW(c.read(onboardingProvider), AppError);
  // The router entry cannot be built without the presets either, so they must be set before it is
  // first read.
  EXPECT_THROW(c.read(routerProvider), AppError);
}

}  // namespace
