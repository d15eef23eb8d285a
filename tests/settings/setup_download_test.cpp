// The model-kit download against a loopback HTTP server: progress arithmetic,
// status texts, settings, and what stays on disk when a download breaks.

#include "settings/setup_download_notifier.h"

#include "await_task.h"
#include "loopback_http_server.h"
#include "test_env.h"

#include "platform/preferences_store.h"
#include "settings/download_page.h"
#include "settings/model_kit.h"
#include "settings/model_kit_catalog.h"
#include "settings/settings_notifier.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace vantrell;
using test::LoopbackHttpServer;

namespace {

// Routes on the test server are set by path alone, while the requests it records also carry the
// query, so ?download=true is added only where requests are compared. The name at the hub differs
// from the name the file is saved under: this one ends up as llama-4-mini.gguf.
const QString kLlmPath = QStringLiteral("/vantrell/Nemotron-Mini-4B-Instruct-GGUF/resolve/main/Nemotron-Mini-4B-Instruct.Q4_K_M.gguf");
const QString kEmbedderPath = QStringLiteral("/vantrell/bge-micro-v2-GGUF/resolve/main/bge-micro-v2.f16.gguf");

// The pattern repeats after 251 bytes, a prime, so it does not line up with power-of-two blocks
// and a lost, doubled or swapped block shows in a comparison. Byte 1024 is seed + 20, for example,
// because 1024 = 4 * 251 + 20. Sums too large for a char wrap around in the cast.
QByteArray bytes(qint64 n, char seed) {
  QByteArray b(n, Qt::Uninitialized);
  for (qint64 i = 0; i < n; ++i) b[i] = char(seed + i % 251);
  return b;
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// ASSERT_TRUE needs a void function and leaves only this helper when it fails. The content is
// flushed when f is destroyed at the end, so callers can read the file at once.
void writeFile(const QString& path, const QByteArray& content) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(content);
}

// Gives each case its own server, preferences and notifier, with the hub preference pointing at
// the loopback server, and records the states the notifier publishes in order. The cases start a
// download, wait for its task and then compare the recorded states, the requests, the settings or
// the folder.
class SetupDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The models folder is the same for all cases, so what an earlier one saved has to go before
    // the next begins.
    QDir(SetupDownloadNotifier::modelsFolder()).removeRecursively();
    prefs = std::make_shared<PreferencesStore>(test::freshDir() + "/preferences.ini");
    prefs->setString(SetupDownloadNotifier::kHubKey, server.baseUrl() + "/");
    settings = std::make_shared<SettingsNotifier>(prefs);
    notifier = std::make_unique<SetupDownloadNotifier>(settings, prefs);
    QObject::connect(notifier.get(), &NotifierBase::changed, [this] { states.append(notifier->state()); });
  }

  // Progress values published while the status line was `status`.
  QList<double> progressDuring(const QString& status) const {
    QList<double> out;
    for (const DownloadState& s : states)
      if (s.currentFile == status) out << s.progress;
    return out;
  }
  QStringList folderEntries() const {
    // Hidden files are listed too, so a leftover temporary file cannot escape by a leading dot.
    // Sorting by name makes the result comparable with a fixed list.
    return QDir(SetupDownloadNotifier::modelsFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }

  // Declared first and so destroyed last, after the notifier that downloads from it.
  LoopbackHttpServer server;
  std::shared_ptr<PreferencesStore> prefs;
  std::shared_ptr<SettingsNotifier> settings;
  std::unique_ptr<SetupDownloadNotifier> notifier;
  QList<DownloadState> states;
};

// progressDuring compares the whole status line, so these texts must match the notifier's wording
// exactly; otherwise its lists come back empty.
const QString kPhase1 = QStringLiteral("Loading Language Model (1/2): llama-4-mini.gguf...");
const QString kPhase2 = QStringLiteral("Loading Embedder (2/2): bge-micro.gguf...");

TEST_F(SetupDownloadTest, SpeedKitDownloadsBothFilesReplacesOldOnesAndSetsTheModels) {
  const QByteArray llm = bytes(600 * 1024, 'a'), embedder = bytes(300 * 1024, 'b');
  server.setRoute(kLlmPath, {llm});
  server.setRoute(kEmbedderPath, {embedder});
  const QString folder = SetupDownloadNotifier::modelsFolder();
  QDir().mkpath(folder);
  writeFile(folder + "/llama-4-mini.gguf", "an older download");
  // Each part goes out once the download has told what it made of the one
  // before: the parts arrive as parts however the two sides are scheduled.
  server.setStepped(true);
  // Qt runs slots in the order they were connected, so the fixture has recorded the state before
  // this slot lets the next part go.
  QObject::connect(notifier.get(), &NotifierBase::changed, [this] { server.step(); });

  EXPECT_TRUE(test::awaitTask(notifier->downloadKit(QStringLiteral("speed"))));

  EXPECT_EQ(server.requests(), (QStringList{kLlmPath + "?download=true", kEmbedderPath + "?download=true"}));
  EXPECT_EQ(readFile(folder + "/llama-4-mini.gguf"), llm);
  EXPECT_EQ(readFile(folder + "/bge-micro.gguf"), embedder);
  EXPECT_EQ(folderEntries(), (QStringList{"bge-micro.gguf", "llama-4-mini.gguf"})) << "no temporary files left";

  ASSERT_FALSE(states.isEmpty());
  EXPECT_EQ(states.first(), (DownloadState{true, 0.0, ""}));
  EXPECT_EQ(notifier->state(), (DownloadState{false, 1.0, "Setup successful!"}));
  const QList<double> first = progressDuring(kPhase1), second = progressDuring(kPhase2);
  ASSERT_GE(first.size(), 3) << "the language model reports progress in parts";
  EXPECT_DOUBLE_EQ(first.front(), 0.0);
  // The first file fills the bar up to 0.8 and the second the remaining 0.2, so an embedder that
  // is half loaded stands at 0.8 + 0.2 * 0.5 = 0.9.
  EXPECT_DOUBLE_EQ(first.back(), 0.8);
  EXPECT_DOUBLE_EQ(second.front(), 0.8);
  EXPECT_DOUBLE_EQ(second.back(), 1.0);
  for (qsizetype i = 1; i < states.size(); ++i) EXPECT_GE(states[i].progress, states[i - 1].progress);

  EXPECT_EQ(settings->state().modelPath, folder + "/llama-4-mini.gguf");
  EXPECT_EQ(settings->state().embeddingModelPath, folder + "/bge-micro.gguf");
  EXPECT_EQ(settings->state().embedderDimension, 384);
  EXPECT_EQ(prefs->getString("modelPath"), folder + "/llama-4-mini.gguf");
}

TEST_F(SetupDownloadTest, UnknownLengthsLeaveTheBarStill) {
  struct Case {
    const char* name;
    bool firstLength, secondLength;
    double endOfFirst, duringSecond;
  };
  for (const Case& c : {Case{"no length for either file", false, false, 0.0, 0.0},
                        Case{"length for the first file only", true, false, 0.8, 0.8}}) {
    SCOPED_TRACE(c.name);
    states.clear();
    server.setRoute(kLlmPath, {bytes(400 * 1024, 'c'), c.firstLength});
    server.setRoute(kEmbedderPath, {bytes(200 * 1024, 'd'), c.secondLength});
    EXPECT_TRUE(test::awaitTask(notifier->downloadKit(QStringLiteral("speed"))));
    const QList<double> first = progressDuring(kPhase1), second = progressDuring(kPhase2);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    EXPECT_DOUBLE_EQ(first.back(), c.endOfFirst);
    for (double p : second) EXPECT_DOUBLE_EQ(p, c.duringSecond);
    EXPECT_DOUBLE_EQ(notifier->state().progress, 1.0);
    EXPECT_EQ(readFile(SetupDownloadNotifier::modelsFolder() + "/bge-micro.gguf").size(), 200 * 1024);
  }
}

TEST_F(SetupDownloadTest, AFailedDownloadLeavesNoPartialFileAndKeepsTheSettings) {
  struct Case {
    const char* name;
    // Route's values are, in order, the body, whether its length is announced, the number of bytes
    // sent before the connection drops (-1 for no drop) and the HTTP status.
    LoopbackHttpServer::Route embedderRoute;
    double lastProgress;
  };
  const QByteArray llm = bytes(100 * 1024, 'e');
  // Of the 500 KiB embedder 64 KiB arrive, so the bar stops at 0.8 + 0.2 * 64 / 500 = 0.8256. The
  // product with 0.2 comes first, which keeps the division out of integer arithmetic, where 64 /
  // 500 would be 0. A 404 adds nothing and leaves it at 0.8.
  for (const Case& c : {Case{"connection dropped mid-file", {bytes(500 * 1024, 'f'), true, 64 * 1024}, 0.8 + 0.2 * 64 / 500},
                        Case{"missing at the hub", {"gone", true, -1, 404}, 0.8}}) {
    SCOPED_TRACE(c.name);
    QDir(SetupDownloadNotifier::modelsFolder()).removeRecursively();
    QDir().mkpath(SetupDownloadNotifier::modelsFolder());
    // An earlier, complete embedder file survives a failed replacement.
    writeFile(SetupDownloadNotifier::modelsFolder() + "/bge-micro.gguf", "previous embedder");
    server.setRoute(kLlmPath, {llm});
    server.setRoute(kEmbedderPath, c.embedderRoute);

    EXPECT_FALSE(test::awaitTask(notifier->downloadKit(QStringLiteral("speed"))));
    const DownloadState s = notifier->state();
    EXPECT_FALSE(s.isDownloading);
    EXPECT_TRUE(s.currentFile.startsWith("Error during Download: Exception: ")) << s.currentFile.toStdString();
    EXPECT_DOUBLE_EQ(s.progress, c.lastProgress) << "progress keeps its last value";
    EXPECT_EQ(folderEntries(), (QStringList{"bge-micro.gguf", "llama-4-mini.gguf"}));
    EXPECT_EQ(readFile(SetupDownloadNotifier::modelsFolder() + "/bge-micro.gguf"), "previous embedder");
    EXPECT_EQ(readFile(SetupDownloadNotifier::modelsFolder() + "/llama-4-mini.gguf"), llm);
    EXPECT_EQ(settings->state().modelPath, "") << "models are set only after both files arrived";
    EXPECT_EQ(settings->state().embedderDimension, 384);
  }
}

TEST_F(SetupDownloadTest, UnknownKitFailsWithoutTouchingTheNetwork) {
  EXPECT_FALSE(test::awaitTask(notifier->downloadKit(QStringLiteral("mega"))));
  EXPECT_TRUE(notifier->state().currentFile.startsWith("Error during Download: "));
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_TRUE(folderEntries().isEmpty());
}

TEST(ModelKitTest, EachCardDownloadsTheModelsItNames) {
  struct Case {
    const char* key;
    const char* namedModel;
    const char* languageModel;
    const char* embeddingModel;
    qint64 dimension;
  };
  for (const Case& c : {Case{"speed", "Llama-4-Mini (4B)", "llama-4-mini.gguf", "bge-micro.gguf", 384},
                        Case{"pro", "Nomic-Embed-v2", "llama-4-15b.gguf", "nomic-embed-v2.gguf", 768},
                        Case{"ultra", "Gemma-4 (31B Instruct)", "gemma-4-31b.gguf", "paraphrase-multilingual.gguf", 384}}) {
    SCOPED_TRACE(c.key);
    const std::optional<ModelKit> kit = ModelKit::find(c.key);
    ASSERT_TRUE(kit);
    EXPECT_TRUE(kit->contents.contains(c.namedModel));
    EXPECT_EQ(kit->set.languageModel.savedAs, c.languageModel);
    EXPECT_EQ(kit->set.embeddingModel.savedAs, c.embeddingModel);
    EXPECT_EQ(kit->set.dimension, c.dimension);
  }
  // The hub may be given with its trailing slash, as here, or without it, as in the next case; the
  // address gets a single one.
  EXPECT_EQ(SetupDownloadNotifier::fileUrl("https://hub.example/", ModelKit::find("speed")->set.embeddingModel).toString(),
            "https://hub.example/vantrell/bge-micro-v2-GGUF/resolve/main/bge-micro-v2.f16.gguf?download=true");
}

TEST_F(SetupDownloadTest, AFailureNamesTheAddressAndTheServersAnswer) {
  server.setRoute(kLlmPath, {"no such model", true, -1, 404});
  EXPECT_FALSE(test::awaitTask(notifier->downloadKit(QStringLiteral("speed"))));
  const QString status = notifier->state().currentFile;
  EXPECT_TRUE(status.contains("404")) << status.toStdString();
  EXPECT_TRUE(status.contains(server.baseUrl() + kLlmPath + "?download=true")) << status.toStdString();

  EXPECT_EQ(notifier->state().unreachableHost, "") << "the server was reached";

  // A server that is not there at all: the address is named too, and the
  // host it could not reach is known apart.
  prefs->setString(SetupDownloadNotifier::kHubKey, "http://127.0.0.1:1");
  EXPECT_FALSE(test::awaitTask(notifier->downloadKit(QStringLiteral("speed"))));
  EXPECT_TRUE(notifier->state().currentFile.contains("http://127.0.0.1:1" + kLlmPath))
      << notifier->state().currentFile.toStdString();
  EXPECT_EQ(notifier->state().unreachableHost, "127.0.0.1");

  // The next run starts without it.
  prefs->setString(SetupDownloadNotifier::kHubKey, server.baseUrl() + "/");
  states.clear();
  EXPECT_FALSE(test::awaitTask(notifier->downloadKit(QStringLiteral("speed"))));
  ASSERT_FALSE(states.isEmpty());
  EXPECT_EQ(states.first().unreachableHost, "");
  EXPECT_EQ(notifier->state().unreachableHost, "");
}

TEST_F(SetupDownloadTest, ALanguageModelCutOffHalfwayLeavesTheEarlierModelInPlace) {
  const QString folder = SetupDownloadNotifier::modelsFolder();
  QDir().mkpath(folder);
  writeFile(folder + "/llama-4-mini.gguf", "the model that worked");
  settings->setModelPath(folder + "/llama-4-mini.gguf");
  const QByteArray llm = bytes(512 * 1024, 'g');
  // The full length is announced but only 262144 of 524288 bytes are sent, so the missing half can
  // be noticed.
  server.setRoute(kLlmPath, {llm, true, llm.size() / 2});
  // This route works, so a missing embedder request can only come from the notifier stopping after
  // the first failure.
  server.setRoute(kEmbedderPath, {bytes(1024, 'h')});

  EXPECT_FALSE(test::awaitTask(notifier->downloadKit(QStringLiteral("speed"))));
  EXPECT_EQ(readFile(folder + "/llama-4-mini.gguf"), "the model that worked");
  EXPECT_EQ(folderEntries(), QStringList{"llama-4-mini.gguf"}) << "no fragment beside it";
  EXPECT_EQ(settings->state().modelPath, folder + "/llama-4-mini.gguf");
  EXPECT_EQ(settings->state().embeddingModelPath, "");
  EXPECT_EQ(server.requests().size(), 1) << "the embedder is not fetched after a failed first file";
}

// Kits taken from a catalog: the addresses written there are the ones fetched.
TEST_F(SetupDownloadTest, TheKitsComeFromTheSourceGivenWithTheirFullAddresses) {
  ModelKit mirrored = *ModelKit::find("speed");
  mirrored.set.languageModel.url = server.baseUrl() + "/mirror/llm.gguf";
  mirrored.set.embeddingModel.url = server.baseUrl() + "/mirror/embed.gguf";
  mirrored.set.dimension = 512;
  // The hub preference moves only addresses at the public hub.
  prefs->setString(SetupDownloadNotifier::kHubKey, "http://127.0.0.1:1");
  server.setRoute("/mirror/llm.gguf", {bytes(2048, 'i')});
  server.setRoute("/mirror/embed.gguf", {bytes(1024, 'j')});
  // The third argument supplies the kits through a task. The captures of a coroutine lambda live
  // in the lambda object and not in the coroutine's frame, so the function has to outlive the task
  // it returned. The new notifier is not connected to states, so this case judges by requests and
  // settings.
  notifier = std::make_unique<SetupDownloadNotifier>(settings, prefs, [mirrored]() -> QCoro::Task<QList<ModelKit>> {
    co_return QList<ModelKit>{mirrored};
  });
  EXPECT_TRUE(test::awaitTask(notifier->downloadKit(QStringLiteral("speed"))));
  // No ?download=true here: an address outside the public hub is requested as it is written.
  EXPECT_EQ(server.requests(), (QStringList{"/mirror/llm.gguf", "/mirror/embed.gguf"}));
  EXPECT_EQ(settings->state().embedderDimension, 512);
  EXPECT_FALSE(test::awaitTask(notifier->downloadKit(QStringLiteral("pro")))) << "only the catalog's kits exist";
}

TEST(DownloadPageTest, IconHeadingStatusAndPercentFollowTheState) {
  using Icon = DownloadPage::Icon;
  // Each row pairs a state with the whole page expected for it. The percent is rounded, so 0.4567
  // gives 46 %, and an empty status while downloading is shown as the connecting text. When a host
  // could not be reached, the plain sentence takes the status line and the raw error moves to the
  // last field; in the other rows that field keeps its default.
  struct Case {
    DownloadState state;
    DownloadPage page;
  };
  const QList<Case> cases = {
      {{true, 0.0, ""}, {Icon::busy, "Models are being set up...", "Connecting to the servers ...", "0 %", false}},
      {{true, 0.8, "Loading Embedder (2/2): bge-micro.gguf..."},
       {Icon::busy, "Models are being set up...", "Loading Embedder (2/2): bge-micro.gguf...", "80 %", false}},
      {{true, 0.4567, "x"}, {Icon::busy, "Models are being set up...", "x", "46 %", false}},
      {{false, 1.0, "Setup successful!"}, {Icon::done, "Almost done!", "Setup successful!", "100 %", false}},
      {{false, 0.3, "Error during Download: Exception: gone"},
       {Icon::failed, "Almost done!", "Error during Download: Exception: gone", "30 %", true}},
      // A server never reached: said plainly, the raw error below it.
      {{false, 0.0, "Error during Download: Exception: Host hub.example not found (https://hub.example/a.gguf)",
        "hub.example"},
       {Icon::failed, "Almost done!", "Cannot reach hub.example. Check the network connection.", "0 %", true,
        "Error during Download: Exception: Host hub.example not found (https://hub.example/a.gguf)"}},
      {{false, 0.8, "Error during Download: Exception: Connection refused (http://127.0.0.1:1/b.gguf)", "127.0.0.1"},
       {Icon::failed, "Almost done!", "Cannot reach 127.0.0.1. Check the network connection.", "80 %", true,
        "Error during Download: Exception: Connection refused (http://127.0.0.1:1/b.gguf)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state.currentFile.toStdString());
    EXPECT_EQ(DownloadPage::of(c.state), c.page);
  }
}

// Writes kits in the form the catalog reader expects. A field cleared by a caller is still
// written, as an empty string or 0, so the cases test a bad value and not an absent key.
QByteArray catalogText(const QList<ModelKit>& kits) {
  QJsonArray list;
  for (const ModelKit& k : kits) {
    auto file = [](const KitFile& f) { return QJsonObject{{"savedAs", f.savedAs}, {"url", f.url}}; };
    list.append(QJsonObject{{"key", k.key},
                            {"title", k.title},
                            {"description", k.description},
                            {"contents", k.contents},
                            {"languageModel", file(k.set.languageModel)},
                            {"embeddingModel", file(k.set.embeddingModel)},
                            {"dimension", k.set.dimension}});
  }
  return QJsonDocument(QJsonObject{{"kits", list}}).toJson();
}

TEST(ModelKitCatalogTest, TheShippedCatalogIsTheBuiltInTableAndIsFoundBesideTheProgram) {
  // cleanPath folds away the .., because contains compares paths as plain text.
  const QString shipped = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/vantrell/model_kits.json");
  EXPECT_TRUE(ModelKitCatalog::searchPaths().contains(shipped));
  const ModelKitCatalog catalog = ModelKitCatalog::readFirst({shipped});
  EXPECT_EQ(catalog.source, shipped);
  EXPECT_EQ(catalog.problem, "");
  // The shipped file and the built-in table hold the same kits twice, so a change to one must be
  // made in the other too.
  EXPECT_EQ(catalog.kits, ModelKit::all());
  EXPECT_EQ(test::awaitTask(ModelKitCatalog::load()).kits, ModelKit::all());
}

TEST(ModelKitCatalogTest, AUsersCatalogComesFirst) {
  ModelKit own = *ModelKit::find("speed");
  own.key = "mirror";
  own.title = "Our mirror";
  own.set.languageModel.url = "https://models.intranet.example/llm.gguf";
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/vantrell";
  QDir().mkpath(dir);
  writeFile(dir + "/model_kits.json", catalogText({own}));
  const ModelKitCatalog catalog = test::awaitTask(ModelKitCatalog::load());
  // Removed as soon as it has been read, since a catalog left here would be found first by another
  // load.
  QFile::remove(dir + "/model_kits.json");
  EXPECT_EQ(catalog.source, dir + "/model_kits.json");
  EXPECT_EQ(catalog.kits, QList<ModelKit>{own});
  EXPECT_EQ(SetupDownloadNotifier::fileUrl("http://127.0.0.1:9", own.set.languageModel).toString(),
            "https://models.intranet.example/llm.gguf");
}

TEST(ModelKitCatalogTest, AMissingOrBrokenCatalogGivesTheBuiltInKits) {
  const QString dir = test::freshDir();
  // A missing file is ordinary and leaves problem empty, unlike a file that is there but cannot be
  // used.
  EXPECT_EQ(ModelKitCatalog::readFirst({dir + "/none.json"}).kits, ModelKit::all());
  EXPECT_EQ(ModelKitCatalog::readFirst({dir + "/none.json"}).problem, "");

  ModelKit good = *ModelKit::find("speed");
  // Each call starts from a fresh copy of good, so one row's change does not carry over into the
  // next and a row breaks a single rule.
  auto with = [&](auto change) {
    ModelKit k = good;
    change(k);
    return catalogText({k});
  };
  struct Case {
    const char* name;
    QByteArray text;
    const char* problem;
  };
  // savedAs must be a bare name because the file goes into the models folder: ../../.bashrc would
  // land two levels above it, and sub/e.gguf in a folder below.
  const QList<Case> cases = {
      {"not JSON", "{kits: [", "not JSON"},
      {"no kit list", R"({"sets": []})", "no \"kits\" list"},
      {"empty list", R"({"kits": []})", "empty"},
      {"no title", with([](ModelKit& k) { k.title = ""; }), "\"title\""},
      {"saved outside the folder", with([](ModelKit& k) { k.set.languageModel.savedAs = "../../.bashrc"; }), "plain file name"},
      {"saved in a sub-folder", with([](ModelKit& k) { k.set.embeddingModel.savedAs = "sub/e.gguf"; }), "plain file name"},
      {"hidden file", with([](ModelKit& k) { k.set.embeddingModel.savedAs = ".e.gguf"; }), "plain file name"},
      {"not a web address", with([](ModelKit& k) { k.set.languageModel.url = "file:///etc/passwd"; }), "http or https"},
      {"a relative address", with([](ModelKit& k) { k.set.languageModel.url = "models/llm.gguf"; }), "http or https"},
      {"no dimension", with([](ModelKit& k) { k.set.dimension = 0; }), "dimension"},
      {"a key twice", catalogText({good, good}), "used twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir + "/" + QString::fromLatin1(c.name).replace(' ', '_') + ".json";
    writeFile(path, c.text);
    // A broken first file is not passed over for a later one.
    const ModelKitCatalog catalog = ModelKitCatalog::readFirst({path, dir + "/none.json"});
    // One bad kit rejects the whole catalog, and the result is the full built-in table with an
    // empty source.
    EXPECT_EQ(catalog.kits, ModelKit::all());
    EXPECT_EQ(catalog.source, "");
    EXPECT_TRUE(catalog.problem.startsWith(path + ": ")) << catalog.problem.toStdString();
    EXPECT_TRUE(catalog.problem.contains(c.problem)) << catalog.problem.toStdString();
  }
}

}  // namespace
