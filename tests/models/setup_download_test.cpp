// The model-kit download against loopback HTTP servers: progress arithmetic,
// status texts, settings, what stays on disk when a download breaks, and a
// hub mirror that misbehaves in each of the ways a real network does.

#include "models/setup_download_notifier.h"

#include "await_task.h"
#include "kit_hub.h"
#include "loopback_http_server.h"
#include "test_env.h"

#include "platform/preferences_store.h"
#include "models/download_page.h"
#include "models/model_kit.h"
#include "models/model_kit_catalog.h"
#include "models/kit_file_downloader.h"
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
using test::readFile;
using namespace test::kit_hub;

namespace {


// Runs the kit download inside the test process against a loopback server whose routes are set by
// the test, and checks the pure parts around it: the kit table, the catalog reader and the page
// shown for a state. The fixture points the hub preference at the server and records the state at
// each change signal, so tests can check the course of a download as well as its end. Routes and
// preferences have to be set before downloadKit() is awaited. The catalog tests write JSON files
// and expect the built-in kits whenever such a file cannot be used.
QByteArray bytes(qint64 n, char seed) {
  QByteArray b(n, Qt::Uninitialized);
  // The pattern repeats after 251 bytes. With the seed 'x' the data starts with "xyz", so it lacks
  // the letters GGUF that open a model file.
  for (qint64 i = 0; i < n; ++i) b[i] = char(seed + i % 251);
  return b;
}

// Fixture for downloads from the in-process server. The models folder is shared by the tests, so
// it is removed before each one, while the preferences file is fresh.
class SetupDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    removeModelsFolder();
    prefs = std::make_shared<PreferencesStore>(test::freshDir() + "/preferences.ini");
    // The trailing slash is deliberate variety: other tests set a hub without one, and both must
    // give addresses with a single slash.
    prefs->setString(SetupDownloadNotifier::kHubKey, server.baseUrl() + "/");
    settings = std::make_shared<SettingsNotifier>(prefs);
    makeNotifier({});
  }

  // Replaces the notifier, so the retry setting and the signal connection have to be made anew.
  // States recorded from an earlier notifier stay in the list.
  void makeNotifier(SetupDownloadNotifier::KitSource kits) {
    notifier = std::make_unique<SetupDownloadNotifier>(settings, prefs, std::move(kits));
    notifier->setRetry(quickRetry());
    // Copies the state at the moment of the signal. Reading it after the download would show the
    // last state only.
    QObject::connect(notifier.get(), &NotifierBase::changed, [this] { states.append(notifier->state()); });
  }

  // Progress values published while the status line was `status`.
  QList<double> progressDuring(const QString& status) const {
    // Matches the whole status text and keeps order and repeats, so front() and back() are the
    // first and last value of a phase.
    QList<double> out;
    for (const DownloadState& s : states)
      if (s.currentFile == status) out << s.progress;
    return out;
  }
  QStringList folderEntries() const {
    return modelFiles();
  }

  LoopbackHttpServer server;
  std::shared_ptr<PreferencesStore> prefs;
  std::shared_ptr<SettingsNotifier> settings;
  std::unique_ptr<SetupDownloadNotifier> notifier;
  // The recorded course of the download. Tests that run several downloads clear it when they look
  // at one run by itself.
  QList<DownloadState> states;
};

// These must equal the published status to the letter, dots included; with any difference
// progressDuring() returns an empty list.
const QString kPhase1 = QStringLiteral("Loading Language Model (1/2): ") + kLlmName + "...";
const QString kPhase2 = QStringLiteral("Loading Embedder (2/2): ") + kEmbedderName + "...";

// Follows one successful download from the first state to the stored settings: the order of
// requests, the files, the rise of progress and bytes, and the models set at the end.
TEST_F(SetupDownloadTest, SpeedKitAsksForBothFilesThenDownloadsThemReplacesOldOnesAndSetsTheModels) {
  server.setRoute(kLlmPath, {tinyLlm()});
  server.setRoute(kEmbedderPath, {tinyEmbedder()});
  const QString folder = SetupDownloadNotifier::modelsFolder();
  QDir().mkpath(folder);
  ASSERT_TRUE(test::writeFile(folder + "/" + kLlmName, "an older download"));
  // Each part goes out once the download has told what it made of the one
  // before: the parts arrive as parts however the two sides are scheduled.
  server.setStepped(true);
  // Qt calls slots in the order they were connected, so the fixture has recorded the state before
  // this one lets the server send its next part.
  QObject::connect(notifier.get(), &NotifierBase::changed, [this] { server.step(); });

  EXPECT_TRUE(test::awaitTask(notifier->downloadKit(QStringLiteral("speed"))));

  // Asking for both sizes first lets the download know its total, and lets a missing second file
  // stop it before gigabytes are fetched for the first.
  EXPECT_EQ(server.methods(), (QStringList{"HEAD", "HEAD", "GET", "GET"})) << "both files are asked for first";
  EXPECT_EQ(server.requests("GET"), (QStringList{kLlmPath + "?download=true", kEmbedderPath + "?download=true"}));
  EXPECT_EQ(readFile(folder + "/" + kLlmName), tinyLlm());
  EXPECT_EQ(readFile(folder + "/" + kEmbedderName), tinyEmbedder());
  EXPECT_EQ(folderEntries(), (QStringList{kEmbedderName, kLlmName})) << "no part files left";

  ASSERT_FALSE(states.isEmpty());
  EXPECT_EQ(states.first(), (DownloadState{true, 0.0, ""}));
  const DownloadState end = notifier->state();
  EXPECT_EQ(end.currentFile, "Setup successful!");
  EXPECT_FALSE(end.isDownloading);
  EXPECT_DOUBLE_EQ(end.progress, 1.0);
  EXPECT_EQ(end.bytesTotal, tinyLlm().size() + tinyEmbedder().size()) << "the total the server announced";
  EXPECT_EQ(end.bytesDone, end.bytesTotal);
  const QList<double> first = progressDuring(kPhase1), second = progressDuring(kPhase2);
  // Three values mean the start, the end and at least one step between, which is what the stepped
  // server is for.
  ASSERT_GE(first.size(), 3) << "the language model reports progress in parts";
  EXPECT_DOUBLE_EQ(first.front(), 0.0);
  // The language model takes the first 0.8 of the bar and the embedder the remaining 0.2, whatever
  // the sizes of the two files are.
  EXPECT_DOUBLE_EQ(first.back(), 0.8);
  EXPECT_DOUBLE_EQ(second.front(), 0.8);
  EXPECT_DOUBLE_EQ(second.back(), 1.0);
  // Neither progress nor the byte count may fall, not even where the second file begins.
  for (qsizetype i = 1; i < states.size(); ++i) {
    EXPECT_GE(states[i].progress, states[i - 1].progress);
    EXPECT_GE(states[i].bytesDone, states[i - 1].bytesDone);
  }

  EXPECT_EQ(settings->state().modelPath, folder + "/" + kLlmName);
  EXPECT_EQ(settings->state().embeddingModelPath, folder + "/" + kEmbedderName);
  EXPECT_EQ(settings->state().embedderDimension, 384);
  EXPECT_EQ(settings->state().promptFormat, PromptFormat::autoFromModel);
  // Checks the preferences too, as the next start of the program reads the path from there and not
  // from the notifier's state.
  EXPECT_EQ(prefs->getString("modelPath"), folder + "/" + kLlmName);
}

// Progress needs a length to divide by. Without one the bar stays where it is until the kit is
// complete.
TEST_F(SetupDownloadTest, UnknownLengthsLeaveTheBarStill) {
  struct Case {
    const char* name;
    bool firstLength, secondLength;
    // With no length for either file the bar stays at 0.0 during the embedder as well and does not
    // jump to 0.8. With a length for the first only, it reaches 0.8 and waits there.
    double endOfFirst, duringSecond;
  };
  for (const Case& c : {Case{"no length for either file", false, false, 0.0, 0.0},
                        Case{"length for the first file only", true, false, 0.8, 0.8}}) {
    SCOPED_TRACE(c.name);
    // Both rows publish the same status texts, so values of the first row would mix with those of
    // the second.
    states.clear();
    server.setRoute(kLlmPath, {tinyLlm(), c.firstLength});
    server.setRoute(kEmbedderPath, {tinyEmbedder(), c.secondLength});
    EXPECT_TRUE(test::awaitTask(notifier->downloadKit(QStringLiteral("speed")))) << notifier->state().currentFile.toStdString();
    const QList<double> first = progressDuring(kPhase1), second = progressDuring(kPhase2);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    EXPECT_DOUBLE_EQ(first.back(), c.endOfFirst);
    for (double p : second) EXPECT_DOUBLE_EQ(p, c.duringSecond);
    // Success sets the bar to 1.0 even when no length was ever known.
    EXPECT_DOUBLE_EQ(notifier->state().progress, 1.0);
    EXPECT_EQ(readFile(SetupDownloadNotifier::modelsFolder() + "/" + kEmbedderName), tinyEmbedder());
  }
}

// The language model arrives whole or is not even started, while the embedder fails. Either way
// the earlier embedder and the settings must be as before.
TEST_F(SetupDownloadTest, AFailedDownloadKeepsTheEarlierFileAndTheSettings) {
  struct Case {
    const char* name;
    // A route holds the body, whether its length is announced, the byte after which the connection
    // is dropped (-1 for no drop) and the HTTP status.
    LoopbackHttpServer::Route embedderRoute;
    double lastProgress;
    QStringList entries;  // what the folder holds afterwards
  };
  const qint64 cut = 64 * 1024;
  // The first file is complete, so 0.8 is reached, and the embedder adds its share of 0.2. An
  // embedder of 655360 bytes cut after 65536 would give 0.8 + 0.2 * 0.1 = 0.82.
  const double cutShare = 0.8 + 0.2 * double(cut) / double(tinyEmbedder().size());
  for (const Case& c :
       {// This server ignores Range, so every retry starts again and is cut
        // again: no progress, and after the retries the part stays.
        Case{"connection dropped mid-file on every try", {tinyEmbedder(), true, cut}, cutShare,
             {kEmbedderName, kEmbedderName + ".part", kLlmName}},
        Case{"missing at the hub", {"gone", true, -1, 404}, 0.0, {kEmbedderName}}}) {
    SCOPED_TRACE(c.name);
    QDir(SetupDownloadNotifier::modelsFolder()).removeRecursively();
    QDir().mkpath(SetupDownloadNotifier::modelsFolder());
    // An earlier, complete embedder file survives a failed replacement.
    ASSERT_TRUE(test::writeFile(SetupDownloadNotifier::modelsFolder() + "/" + kEmbedderName, "previous embedder"));
    // In the dropped row this file is complete and stays in the folder although the kit failed. In
    // the 404 row it is never fetched, so progress remains 0.0 and the folder holds the earlier
    // embedder alone.
    server.setRoute(kLlmPath, {tinyLlm()});
    server.setRoute(kEmbedderPath, c.embedderRoute);

    EXPECT_FALSE(test::awaitTask(notifier->downloadKit(QStringLiteral("speed"))));
    const DownloadState s = notifier->state();
    EXPECT_FALSE(s.isDownloading);
    EXPECT_TRUE(s.currentFile.startsWith("Error during Download: Exception: ")) << s.currentFile.toStdString();
    EXPECT_DOUBLE_EQ(s.progress, c.lastProgress) << "progress keeps its last value";
    EXPECT_EQ(folderEntries(), c.entries);
    EXPECT_EQ(readFile(SetupDownloadNotifier::modelsFolder() + "/" + kEmbedderName), "previous embedder");
    EXPECT_EQ(settings->state().modelPath, "") << "models are set only after both files arrived";
    // This is the value the settings start with. The speed kit has the same one, so the test with
    // a dimension of 512 is the one that shows it being taken from the kit.
    EXPECT_EQ(settings->state().embedderDimension, 384);
  }
}

TEST_F(SetupDownloadTest, UnknownKitFailsWithoutTouchingTheNetwork) {
  EXPECT_FALSE(test::awaitTask(notifier->downloadKit(QStringLiteral("mega"))));
  EXPECT_TRUE(notifier->state().currentFile.startsWith("Error during Download: "));
  // Counts requests of any method, so not even a HEAD may be sent for a key that no kit has.
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_TRUE(folderEntries().isEmpty());
}

// The expected names, accounts and dimensions are written out here and not read from the kit
// table. A change to a kit has to be made in both places, and a card that names one model but
// fetches another is caught.
TEST(ModelKitTest, EachCardDownloadsTheModelsItNames) {
  struct Case {
    const char* key;
    QStringList namedModels;  // the card's contents line
    const char* account;      // where the language model comes from
    const char* languageModel;
    const char* embeddingModel;
    qint64 dimension;
  };
  for (const Case& c : {Case{"speed", {"Nemotron-Mini (4B Instruct)", "BGE-Small Embedder"}, "QuantFactory",
                             "nemotron-mini-4b-instruct.gguf", "bge-small-en-v1.5.gguf", 384},
                        Case{"pro", {"Qwen2.5 (14B Instruct)", "Nomic-Embed-v2"}, "bartowski",
                             "qwen2.5-14b-instruct.gguf", "nomic-embed-v2.gguf", 768},
                        Case{"ultra", {"Qwen2.5 (32B Instruct)", "Paraphrase Multilingual"}, "bartowski",
                             "qwen2.5-32b-instruct.gguf", "paraphrase-multilingual.gguf", 384}}) {
    SCOPED_TRACE(c.key);
    const std::optional<ModelKit> kit = ModelKit::find(c.key);
    // Fatal, because the optional is dereferenced right below.
    ASSERT_TRUE(kit);
    EXPECT_EQ(kit->contents.split('\n'), c.namedModels);
    EXPECT_EQ(kit->set.languageModel.savedAs, c.languageModel);
    EXPECT_EQ(kit->set.embeddingModel.savedAs, c.embeddingModel);
    EXPECT_TRUE(kit->set.languageModel.url.startsWith(QStringLiteral("https://huggingface.co/") + c.account + "/"));
    EXPECT_EQ(kit->set.dimension, c.dimension);
  }
  // The hub given replaces the public one, the repository path stays, and download=true is added.
  // The name at the hub differs from the name the file is saved under, and the slash at the end of
  // the hub is not doubled.
  EXPECT_EQ(SetupDownloadNotifier::fileUrl("https://hub.example/", ModelKit::find("speed")->set.embeddingModel).toString(),
            "https://hub.example/ggml-org/bge-small-en-v1.5-Q8_0-GGUF/resolve/main/bge-small-en-v1.5-q8_0.gguf?download=true");
}

// What the catalog promises must be something a user can get: a public,
// encrypted address of a real publisher, a size to plan the disk with, and
// a card that names the very models fetched, with the RAM they need.
TEST(ModelKitTest, EveryShippedAddressIsARealHttpsFileWithASizeAndTheCardsNameIt) {
  struct Card {
    const char* key;
    // Gigabytes of 1e9 bytes, as the bounds below multiply by that.
    qint64 ramGb;  // the RAM the card's text asks for
  };
  for (const Card& card : {Card{"speed", 3}, Card{"pro", 10}, Card{"ultra", 24}}) {
    SCOPED_TRACE(card.key);
    const ModelKit kit = *ModelKit::find(card.key);
    qint64 bytes = 0;
    for (const KitFile& file : {kit.set.languageModel, kit.set.embeddingModel}) {
      SCOPED_TRACE(file.url.toStdString());
      const QUrl url(file.url);
      EXPECT_EQ(url.scheme(), "https");
      // Skipping empty parts drops the one before the leading slash. An address such as
      // /account/repository/resolve/main/file.gguf then gives exactly five, with resolve and main
      // at index 2 and 3.
      const QStringList path = url.path().split('/', Qt::SkipEmptyParts);
      ASSERT_EQ(path.size(), 5) << "<account>/<repository>/resolve/main/<file>";
      EXPECT_NE(path[0].toLower(), "vantrell") << "no such account publishes models";
      EXPECT_EQ(path[2] + "/" + path[3], "resolve/main");
      EXPECT_TRUE(path[4].endsWith(".gguf"));
      EXPECT_GT(file.approxSize, 1'000'000);
      bytes += file.approxSize;
    }
    EXPECT_GT(kit.set.dimension, 0);
    // The files take most of the RAM named, and fit into it.
    EXPECT_LE(double(bytes), card.ramGb * 1e9);
    // For the pro card with 10 GB the two files together have to lie between 7 and 10 billion
    // bytes. A size changed in the table without the card's text falls out of this range sooner or
    // later.
    EXPECT_GE(double(bytes), card.ramGb * 1e9 * 0.7);
    // The text has to write the number and unit without a space, as in 24GB.
    EXPECT_TRUE(kit.description.contains(QString::number(card.ramGb) + "GB"));
    EXPECT_EQ(kit.contents.count('\n'), 1) << "one line per model";
  }
}

// Three runs on one notifier: a server that answers 404, an address where no server listens, and
// the first server again. They show that unreachableHost is set by a failed connection and not by
// an error answer, and that it does not outlive its run.
TEST_F(SetupDownloadTest, AFailureNamesTheAddressAndTheServersAnswer) {
  server.setRoute(kLlmPath, {"no such model", true, -1, 404});
  EXPECT_FALSE(test::awaitTask(notifier->downloadKit(QStringLiteral("speed"))));
  const QString status = notifier->state().currentFile;
  EXPECT_TRUE(status.contains("404")) << status.toStdString();
  EXPECT_TRUE(status.contains(kLlmName)) << status.toStdString();
  EXPECT_TRUE(status.contains(server.baseUrl() + kLlmPath + "?download=true")) << status.toStdString();
  // Looked at before the later runs, since the third one sends to this same server. The single
  // HEAD also shows that the second file is not asked for once the first is missing.
  EXPECT_EQ(server.methods(), QStringList{"HEAD"}) << "a missing file fails before anything is fetched";

  EXPECT_EQ(notifier->state().unreachableHost, "") << "the server was reached";

  // A server that is not there at all: the address is named too, and the
  // host it could not reach is known apart.
  prefs->setString(SetupDownloadNotifier::kHubKey, "http://127.0.0.1:1");
  EXPECT_FALSE(test::awaitTask(notifier->downloadKit(QStringLiteral("speed"))));
  EXPECT_TRUE(notifier->state().currentFile.contains("http://127.0.0.1:1" + kLlmPath))
      << notifier->state().currentFile.toStdString();
  // Holds the bare host, without scheme or port, which is the form the page puts into its
  // sentence.
  EXPECT_EQ(notifier->state().unreachableHost, "127.0.0.1");

  // The next run starts without it.
  prefs->setString(SetupDownloadNotifier::kHubKey, server.baseUrl() + "/");
  // Makes first() the opening state of the third run; otherwise it would still be that of the
  // first.
  states.clear();
  EXPECT_FALSE(test::awaitTask(notifier->downloadKit(QStringLiteral("speed"))));
  ASSERT_FALSE(states.isEmpty());
  EXPECT_EQ(states.first().unreachableHost, "");
  EXPECT_EQ(notifier->state().unreachableHost, "");
}

TEST_F(SetupDownloadTest, ALanguageModelCutOffHalfwayLeavesTheEarlierModelInPlace) {
  const QString folder = SetupDownloadNotifier::modelsFolder();
  QDir().mkpath(folder);
  ASSERT_TRUE(test::writeFile(folder + "/" + kLlmName, "the model that worked"));
  // Set beforehand so that the check below can tell an untouched path from one that was cleared.
  settings->setModelPath(folder + "/" + kLlmName);
  // The full length is announced but half the body is sent, so the download can tell that the file
  // is incomplete.
  server.setRoute(kLlmPath, {tinyLlm(), true, tinyLlm().size() / 2});
  server.setRoute(kEmbedderPath, {tinyEmbedder()});

  EXPECT_FALSE(test::awaitTask(notifier->downloadKit(QStringLiteral("speed"))));
  EXPECT_EQ(readFile(folder + "/" + kLlmName), "the model that worked");
  EXPECT_EQ(folderEntries(), (QStringList{kLlmName, kLlmName + ".part"})) << "the part waits for a resume";
  EXPECT_EQ(settings->state().modelPath, folder + "/" + kLlmName);
  EXPECT_EQ(settings->state().embeddingModelPath, "");
  // Looks at GET requests only, because the embedder may well have been asked for with HEAD before
  // the first file was fetched.
  EXPECT_FALSE(server.requests("GET").contains(kEmbedderPath + "?download=true"))
      << "the embedder is not fetched after a failed first file";
}

// A file that arrives whole but is no model never takes the model's name.
TEST_F(SetupDownloadTest, AFileThatIsNoModelIsThrownAwayAndNamed) {
  const QString folder = SetupDownloadNotifier::modelsFolder();
  // The length is right and the transfer ends normally, so nothing but a look at the content can
  // refuse this file.
  server.setRoute(kLlmPath, {bytes(300 * 1024, 'x')});
  server.setRoute(kEmbedderPath, {tinyEmbedder()});
  EXPECT_FALSE(test::awaitTask(notifier->downloadKit(QStringLiteral("speed"))));
  const QString status = notifier->state().currentFile;
  EXPECT_TRUE(status.startsWith("Error during Download: Exception: " + kLlmName + ": not a usable model file"))
      << status.toStdString();
  // No part remains either. Resuming would continue from bytes that are wrong, unlike after a
  // broken connection.
  EXPECT_TRUE(folderEntries().isEmpty());

  // An embedding model where the language model belongs is refused too.
  server.setRoute(kLlmPath, {tinyEmbedder()});
  EXPECT_FALSE(test::awaitTask(notifier->downloadKit(QStringLiteral("speed"))));
  EXPECT_TRUE(notifier->state().currentFile.contains("not a text-generation model")) << notifier->state().currentFile.toStdString();
  EXPECT_TRUE(folderEntries().isEmpty());
  EXPECT_EQ(settings->state().modelPath, "");
}

// Kits taken from a catalog: the addresses written there are the ones fetched.
TEST_F(SetupDownloadTest, TheKitsComeFromTheSourceGivenWithTheirFullAddresses) {
  ModelKit mirrored = *ModelKit::find("speed");
  mirrored.set.languageModel.url = server.baseUrl() + "/mirror/llm.gguf";
  mirrored.set.embeddingModel.url = server.baseUrl() + "/mirror/embed.gguf";
  // Differs from the 384 the settings start with, so the check below proves that the value came
  // from this kit.
  mirrored.set.dimension = 512;
  // The hub preference moves only addresses at the public hub.
  prefs->setString(SetupDownloadNotifier::kHubKey, "http://127.0.0.1:1");
  server.setRoute("/mirror/llm.gguf", {tinyLlm()});
  server.setRoute("/mirror/embed.gguf", {tinyEmbedder()});
  // The kit is captured by value, so the source can answer again for the second download below.
  makeNotifier([mirrored]() -> QCoro::Task<QList<ModelKit>> { co_return QList<ModelKit>{mirrored}; });
  EXPECT_TRUE(test::awaitTask(notifier->downloadKit(QStringLiteral("speed"))));
  // The addresses go out exactly as written, without the download=true that is added for files at
  // the public hub.
  EXPECT_EQ(server.requests("GET"), (QStringList{"/mirror/llm.gguf", "/mirror/embed.gguf"}));
  EXPECT_EQ(settings->state().embedderDimension, 512);
  // The pro kit is in the built-in table, yet a source that answers is not topped up from there.
  EXPECT_FALSE(test::awaitTask(notifier->downloadKit(QStringLiteral("pro")))) << "only the catalog's kits exist";
}

// The page is computed from the state alone, so each row pairs a state with the page it must give.
// Rows without a host name show the status as it is; a host moves the raw error into the last
// field and puts a plain sentence in its place.
TEST(DownloadPageTest, IconHeadingStatusAndPercentFollowTheState) {
  using Icon = DownloadPage::Icon;
  struct Case {
    DownloadState state;
    DownloadPage page;
  };
  // Builds the page expected while a download runs. Cancelling is offered here, whereas the
  // finished, failed and stopped pages leave offerCancel at its default.
  auto busy = [](const QString& status, const QString& percent) {
    DownloadPage p{Icon::busy, "Models are being set up...", status, percent, false};
    p.offerCancel = true;
    return p;
  };
  // An empty status while downloading reads as connecting, and 0.4567 becomes 46 %, so the
  // percentage is rounded and not cut. The cancelled row carries byte counts, but its expected
  // page has no transfer line.
  const QList<Case> cases = {
      {{true, 0.0, ""}, busy("Connecting to the servers ...", "0 %")},
      {{true, 0.8, "Loading Embedder (2/2): bge-small-en-v1.5.gguf..."},
       busy("Loading Embedder (2/2): bge-small-en-v1.5.gguf...", "80 %")},
      {{true, 0.4567, "x"}, busy("x", "46 %")},
      {{false, 1.0, "Setup successful!"}, {Icon::done, "Almost done!", "Setup successful!", "100 %", false}},
      {{false, 0.3, "Error during Download: Exception: gone"},
       {Icon::failed, "Almost done!", "Error during Download: Exception: gone", "30 %", true}},
      // Cancelled: what arrived is kept; the page offers the same ways on
      // as after a failure.
      {{false, 0.3, "Download cancelled.", "", 800'000'000, 2'736'700'000, 0.0, true},
       {Icon::stopped, "Almost done!", "Download cancelled.", "30 %", true}},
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

// The line is put together from what is known: without a total there is no "of" part, and without
// a rate neither speed nor remaining time. The time needs both.
TEST(DownloadPageTest, TheLineUnderTheBarSaysWhatIsKnown) {
  struct Case {
    // A total of -1 means the length is unknown.
    qint64 done, total;
    double rate;
    const char* line;
  };
  // Remaining time rounds up: 1500000000 bytes at 48000000 a second take 31.25 s, shown as 32 s,
  // and 990000000 at 2000000 take 495 s, shown as 8 min 15 s. Amounts below ten in their unit get
  // one decimal and larger ones none, as in 5.5 MB and 37 MB. 999960 bytes are shown as 1.0 MB and
  // not as 1000 kB.
  for (const Case& c : {Case{1'200'000'000, 2'700'000'000, 48'000'000, "1.2 GB of 2.7 GB · 48 MB/s · 32 s left"},
                        Case{0, 2'736'700'000, 0.0, "0 B of 2.7 GB"},
                        Case{36'700'000, -1, 0.0, "37 MB"},
                        Case{5'500'000, -1, 1'000'000, "5.5 MB · 1.0 MB/s"},
                        Case{999'960, 19'850'000'000, 1'000'000, "1.0 MB of 20 GB · 1.0 MB/s · 5 h 31 min left"},
                        Case{8'000'000'000, 8'990'000'000, 2'000'000, "8.0 GB of 9.0 GB · 2.0 MB/s · 8 min 15 s left"},
                        Case{100, 2'000, 100, "100 B of 2.0 kB · 100 B/s · 19 s left"}}) {
    SCOPED_TRACE(c.line);
    DownloadState s{true, 0.5, "x"};
    s.bytesDone = c.done;
    s.bytesTotal = c.total;
    s.bytesPerSecond = c.rate;
    EXPECT_EQ(DownloadPage::of(s).transfer, QString::fromUtf8(c.line));
  }
  // Bytes have arrived but isDownloading is false, which alone must be enough to clear the line.
  DownloadState stopped{false, 0.5, "Download cancelled."};
  stopped.bytesDone = 10;
  stopped.cancelled = true;
  EXPECT_EQ(DownloadPage::of(stopped).transfer, "") << "only while bytes are moving";
  EXPECT_FALSE(DownloadPage::of(stopped).offerCancel);
}

// Writes kits in the JSON form the catalog reader takes. It checks nothing, so tests can also use
// it to write kits that the reader must refuse.
QByteArray catalogText(const QList<ModelKit>& kits) {
  QJsonArray list;
  for (const ModelKit& k : kits) {
    auto file = [](const KitFile& f) {
      QJsonObject o{{"savedAs", f.savedAs}, {"url", f.url}};
      // A size is optional in a catalog. An unknown one is left out, not written as 0.
      if (f.approxSize > 0) o.insert("size", f.approxSize);
      return o;
    };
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
  // The path is resolved because it is compared as text with the search paths and the reported
  // source; with the ".." left in, equal places could look different.
  const QString shipped = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/vantrell/model_kits.json");
  EXPECT_TRUE(ModelKitCatalog::searchPaths().contains(shipped));
  const ModelKitCatalog catalog = ModelKitCatalog::readFirst({shipped});
  EXPECT_EQ(catalog.source, shipped);
  EXPECT_EQ(catalog.problem, "");
  // The JSON file and the built-in table hold the same kits, so a change to one has to be made in
  // the other too.
  EXPECT_EQ(catalog.kits, ModelKit::all());
  // load() goes through the real search paths. A catalog left in the user's data folder would be
  // found there and change the result.
  EXPECT_EQ(test::awaitTask(ModelKitCatalog::load()).kits, ModelKit::all());
}

TEST(ModelKitCatalogTest, AUsersCatalogComesFirst) {
  ModelKit own = *ModelKit::find("speed");
  own.key = "mirror";
  own.title = "Our mirror";
  own.set.languageModel.url = "https://models.intranet.example/llm.gguf";
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/vantrell";
  QDir().mkpath(dir);
  ASSERT_TRUE(test::writeFile(dir + "/model_kits.json", catalogText({own})));
  const ModelKitCatalog catalog = test::awaitTask(ModelKitCatalog::load());
  // Removed straight after loading and before any check, so that other tests calling load() do not
  // find it.
  QFile::remove(dir + "/model_kits.json");
  EXPECT_EQ(catalog.source, dir + "/model_kits.json");
  EXPECT_EQ(catalog.kits, QList<ModelKit>{own});
  // An address away from the public hub is returned unchanged, without the other hub and without a
  // query.
  EXPECT_EQ(SetupDownloadNotifier::fileUrl("http://127.0.0.1:9", own.set.languageModel).toString(),
            "https://models.intranet.example/llm.gguf");
}

TEST(ModelKitCatalogTest, AMissingOrBrokenCatalogGivesTheBuiltInKits) {
  const QString dir = test::freshDir();
  EXPECT_EQ(ModelKitCatalog::readFirst({dir + "/none.json"}).kits, ModelKit::all());
  // A missing catalog is normal and reports no problem, whereas a file that exists but cannot be
  // used has to name one.
  EXPECT_EQ(ModelKitCatalog::readFirst({dir + "/none.json"}).problem, "");

  ModelKit good = *ModelKit::find("speed");
  // Starts from a valid kit and changes one field, so the reported problem can have just that
  // cause.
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
  // The file name rows keep a catalog from writing outside the models folder or into hidden files,
  // and the address rows leave http and https as the accepted schemes. The row with a size in
  // words is written by hand, since catalogText() can only write numbers.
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
      {"a size that is no number", R"({"kits": [{"key": "k", "title": "t", "dimension": 384,
          "languageModel": {"savedAs": "a.gguf", "url": "https://h.example/a.gguf", "size": "2 GB"},
          "embeddingModel": {"savedAs": "e.gguf", "url": "https://h.example/e.gguf"}}]})", "\"size\""},
      {"a key twice", catalogText({good, good}), "used twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Turns "no title" into no_title.json, so each row gets a file of its own and the path in the
    // message belongs to that row.
    const QString path = dir + "/" + QString::fromLatin1(c.name).replace(' ', '_') + ".json";
    ASSERT_TRUE(test::writeFile(path, c.text));
    // A broken first file is not passed over for a later one.
    const ModelKitCatalog catalog = ModelKitCatalog::readFirst({path, dir + "/none.json"});
    EXPECT_EQ(catalog.kits, ModelKit::all());
    // Empty although the file was found, because the kits in use are the built-in ones and did not
    // come from it.
    EXPECT_EQ(catalog.source, "");
    // The message starts with the path, so a user with several catalogs can see which one to mend.
    EXPECT_TRUE(catalog.problem.startsWith(path + ": ")) << catalog.problem.toStdString();
    EXPECT_TRUE(catalog.problem.contains(c.problem)) << catalog.problem.toStdString();
  }
}

}  // namespace
