// The first-run setup in a main window started as the host starts it: the
// welcome page, the kit cards from the catalog, the download of the tiny
// models from a loopback server (with and without lengths, cut off, missing,
// retried), the way into the chats and into the settings.

#include "kit_hub.h"
#include "loopback_http_server.h"
#include "main_window_fixture.h"
#include "wait_until.h"

#include "ai/ai_providers.h"
#include "ai/local_ai_engine.h"
#include "knowledge/vector_store.h"
#include "models/download_page.h"
#include "models/kit_file_downloader.h"
#include "models/model_kit.h"
#include "models/kit_download_providers.h"
#include "settings/settings_notifier.h"
#include "models/setup_download_notifier.h"
#include "ui/common/busy_spinner.h"
#include "ui/onboarding/download_bar.h"
#include "ui/onboarding/kit_card.h"
#include "ui/onboarding/onboarding_screen.h"
#include "ui/settings/settings_screen.h"
#include "ui/shell/branch_stack.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace vantrell {
namespace {

using test::LoopbackHttpServer;
using test::MainWindowFixture;

using namespace test::kit_hub;

// Each test starts a whole main window with start() and clicks through the pages as a user would,
// while a loopback server plays the model hub. Downloads run in the event loop, so results are met
// by waiting on the notifier's state, on the page's widgets or on the router's location.
class OnboardingScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir().mkpath(VANTRELL_SCREENSHOT_DIR);
    // Models or partly loaded files from an earlier test would change what is downloaded and what
    // lies in the folder afterwards, and stored documents would be found again, so both places are
    // emptied before the window starts.
    removeModelsFolder();
    QDir(VectorStore::defaultPath()).removeRecursively();
    llm = tinyLlm();
    embedder = tinyEmbedder();
  }

  // The fixture is told that the onboarding is not done, but it does not set the flag back. With
  // keepPreferences the flag that an earlier window left decides which page opens. The hub address
  // is written after the window is up and before a kit is chosen, which is when it is needed.
  void start(bool keepPreferences = false) {
    f = std::make_unique<MainWindowFixture>(false, keepPreferences);
    // The kits as shipped point at the public hub; the preference moves them here.
    f->container().read(onboardingPreferencesProvider)->setString(SetupDownloadNotifier::kHubKey, server.baseUrl());
    // Retries as they are, only without the pauses a real network wants.
    download()->setRetry(quickRetry());
  }
  // Looked up on each call, because a test may close the window and start another one. A pointer
  // kept from before would then be dangling.
  OnboardingScreen* screen() { return qobject_cast<OnboardingScreen*>(f->app()->onboarding()); }
  template <typename T>
  T* find(const QString& name) {
    T* w = screen()->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
  }
  QString text(const char* name) { return find<QLabel>(name)->text(); }
  // mouseClick() also sends its events to a hidden widget, so visibility is checked first. A
  // failed ASSERT leaves this helper but not the test that called it; the failure is recorded and
  // the test goes on.
  void click(QWidget* w) {
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString();
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
  }
  // The pages slide for half a second; a click during the slide would land on
  // a moving target, as it would for a user.
  bool slid() {
    // Slides are recognised as animations of "pos" that belong directly to the screen, so
    // animations deeper down, or of other properties, do not count. With no slide running, or none
    // ever started, the answer is true.
    for (auto* slide : screen()->findChildren<QPropertyAnimation*>(Qt::FindDirectChildrenOnly))
      if (slide->propertyName() == "pos" && slide->state() != QAbstractAnimation::Stopped) return false;
    return true;
  }
  void settle() { ASSERT_TRUE(test::waitUntil([&] { return slid(); })) << "the pages never stopped sliding"; }
  // Goes from the welcome page to the chosen kit. The cards may come later than the page itself,
  // so the card is waited for too. On return the slide to the download page may still be running;
  // a test that clicks there calls settle() first.
  void chooseKit(const QString& key) {
    click(find<QPushButton>("onboardingStart"));
    settle();
    ASSERT_TRUE(test::waitUntil([&] { return screen()->findChild<KitCard*>("onboardingKit_" + key); }));
    click(find<KitCard>("onboardingKit_" + key));
  }
  std::shared_ptr<SetupDownloadNotifier> download() { return f->container().read(setupDownloadProvider); }
  std::shared_ptr<SettingsNotifier> settings() { return f->container().read(settingsProvider); }
  // The percentages the page showed while a download ran.
  void recordPercents() {
    // Connected once the page exists. Qt calls slots in the order they were connected, so a label
    // that the page updates in its own slot already has the new text when it is read here. With
    // the screen as context object, the connection ends together with the page.
    QObject::connect(download().get(), &NotifierBase::changed, screen(), [this] {
      if (download()->state().isDownloading) shownPercents << text("onboardingPercent");
    });
  }
  // The chat page loads the downloaded model: it must be one that loads.
  void expectTheChatsModelLoads() {
    // The future is done only when the load is, so besides checking the file this keeps a load
    // from running on after the test.
    EXPECT_NE(test::awaitTask(f->container().read(aiEngineProvider)->future()), nullptr);
  }
  // Not downloading is also true before a start and after a success, so the visible Retry button
  // has to come with it. A cancelled download meets both conditions as well.
  bool failed() { return !download()->state().isDownloading && find<QPushButton>("onboardingRetry")->isVisible(); }
  QStringList modelFiles() {
    return test::kit_hub::modelFiles();
  }

  // Members are destroyed in reverse order, so the window and its download go before the server
  // they talk to.
  LoopbackHttpServer server;
  std::unique_ptr<MainWindowFixture> f;
  QByteArray llm, embedder;
  QStringList shownPercents;
};

TEST_F(OnboardingScreenTest, FirstStartShowsTheWelcomeThenTheKitsOfTheCatalog) {
  start();
  EXPECT_EQ(f->router().location(), "/onboarding");
  ASSERT_NE(screen(), nullptr);
  EXPECT_EQ(f->app()->currentPage(), screen());
  EXPECT_EQ(screen()->currentPage(), 0);
  EXPECT_EQ(text("onboardingTitle"), "Welcome to Vantrell");
  EXPECT_TRUE(text("onboardingIntro").contains(
      "Your private, local AI environment. No cloud, no subscriptions. Let us set up your workstation."));
  EXPECT_EQ(find<QPushButton>("onboardingSkip")->text(), "I already have my own GGUF models (skip setup)");
  f->window()->grab().save(QStringLiteral(VANTRELL_SCREENSHOT_DIR) + "/onboarding-welcome.png");

  click(find<QPushButton>("onboardingStart"));
  // The page number changes with the click itself, while the picture is still sliding. It is
  // therefore checked before settle().
  EXPECT_EQ(screen()->currentPage(), 1);
  settle();
  ASSERT_TRUE(test::waitUntil([&] { return screen()->findChildren<KitCard*>().size() == 3; }));
  struct Card {
    const char* key;
    const char* title;
    const char* contents;
  };
  for (const Card& c : {Card{"speed", "🚀 Speed Kit", "Nemotron-Mini (4B Instruct)\nBGE-Small Embedder"},
                        Card{"pro", "🧠 Pro Kit", "Qwen2.5 (14B Instruct)\nNomic-Embed-v2"},
                        Card{"ultra", "🔥 Ultra Kit", "Qwen2.5 (32B Instruct)\nParaphrase Multilingual"}}) {
    SCOPED_TRACE(c.key);
    // The object name is made from the kit's key, so "speed" is found as "onboardingKit_speed".
    // The same key looks the kit up in the catalog below.
    auto* card = find<KitCard>(QStringLiteral("onboardingKit_") + c.key);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->findChild<QLabel*>("kitTitle")->text(), c.title);
    EXPECT_EQ(card->findChild<QLabel*>("kitContents")->text(), c.contents);
    EXPECT_EQ(card->accessibleName(), c.title);
    EXPECT_TRUE(card->focusPolicy() & Qt::TabFocus);
    EXPECT_TRUE(card->isVisible());
    // What the card names is what it downloads.
    EXPECT_EQ(c.contents, ModelKit::find(c.key)->contents);
  }
  EXPECT_FALSE(find<QLabel>("onboardingKitsProblem")->isVisible());
  EXPECT_FALSE(find<QPushButton>("onboardingStart")->isEnabled()) << "a page slid away takes no Tab";
  f->window()->grab().save(QStringLiteral(VANTRELL_SCREENSHOT_DIR) + "/onboarding-kits.png");

  // A card is chosen with the keyboard as well.
  server.setRoute(kLlmPath, {"x", true, -1, 404});
  // The key goes to the card itself, which needs the focus first, as it would have after a user's
  // Tab.
  find<KitCard>("onboardingKit_pro")->setFocus(Qt::TabFocusReason);
  QTest::keyClick(find<KitCard>("onboardingKit_pro"), Qt::Key_Return);
  EXPECT_EQ(screen()->currentPage(), 2);
  // A failure is the wanted end here: no models are served for this kit, and what counts is the
  // address that was asked for.
  ASSERT_TRUE(test::waitUntil([&] { return failed(); }));
  // value(0) gives an empty string when no request came, so a missing request fails the check and
  // does not read past the end of the list.
  EXPECT_TRUE(server.requests().value(0).contains("Qwen2.5-14B-Instruct")) << server.requests().value(0).toStdString();
}

// The download's progress circle turns in the deep purple accent.
TEST_F(OnboardingScreenTest, TheDownloadSpinnerIsDeepPurple) {
  start();
  auto* spinner = find<BusySpinner>("onboardingSpinner");
  ASSERT_NE(spinner, nullptr);
  // grab() paints the widget on demand, so the spinner can be examined although its page is not
  // the one shown.
  const QImage image = spinner->grab().toImage();
  int purple = 0;
  int lightAccent = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // Each channel may be up to 13 away. Red then runs from 111 to 137 here and from 174 to 200
      // for the lighter colour below, so no pixel counts as both. Soft edges that blend into the
      // background fall outside and are not counted.
      if (std::abs(c.red() - 0x7C) < 14 && std::abs(c.green() - 0x4D) < 14 && std::abs(c.blue() - 0xFF) < 14) ++purple;
      if (std::abs(c.red() - 0xBB) < 14 && std::abs(c.green() - 0x86) < 14 && std::abs(c.blue() - 0xFC) < 14)
        ++lightAccent;
    }
  EXPECT_GT(purple, 20);
  EXPECT_EQ(lightAccent, 0);
}

TEST_F(OnboardingScreenTest, AKitDownloadOpensTheChatsAndTheNextStartGoesStraightThere) {
  server.setRoute(kLlmPath, {llm});
  server.setRoute(kEmbedderPath, {embedder});
  start();
  recordPercents();
  bool grabbed = false;
  bool chosen = false;
  // The running state is examined from inside the notifier's signal, because the tiny files come
  // fast and the test body might see just the end. The flag makes it happen once, and its check
  // further down proves that it happened at all.
  QObject::connect(download().get(), &NotifierBase::changed, screen(), [&] {
    // The picture waits for the page to have slid in.
    if (!grabbed && chosen && download()->state().isDownloading && slid()) {
      grabbed = true;
      EXPECT_EQ(text("onboardingHeading"), "Models are being set up...");
      EXPECT_TRUE(find<QWidget>("onboardingSpinner")->isVisible());
      EXPECT_FALSE(find<QPushButton>("onboardingRetry")->isVisible());
      EXPECT_TRUE(text("onboardingStatus").startsWith("Loading ")) << text("onboardingStatus").toStdString();
      EXPECT_TRUE(find<QPushButton>("onboardingCancel")->isVisible());
      f->window()->grab().save(QStringLiteral(VANTRELL_SCREENSHOT_DIR) + "/onboarding-download.png");
    }
  });
  click(find<QPushButton>("onboardingStart"));
  settle();
  chosen = true;
  click(find<KitCard>("onboardingKit_speed"));
  EXPECT_EQ(screen()->currentPage(), 2);
  ASSERT_TRUE(test::waitUntil([&] { return !download()->state().isDownloading; }));
  EXPECT_TRUE(grabbed);
  EXPECT_EQ(text("onboardingHeading"), "Almost done!");
  EXPECT_EQ(text("onboardingStatus"), "Setup successful!");
  EXPECT_EQ(text("onboardingPercent"), "100 %");
  EXPECT_EQ(find<QLabel>("onboardingResultIcon")->text(), QString(QChar(0xE86C)));
  EXPECT_DOUBLE_EQ(find<DownloadBar>("onboardingBar")->progress(), 1.0);
  // Compared without a wait, directly after the download ended. The success has to stay on the
  // page for a moment, and the wait that follows covers the move to the chats.
  EXPECT_EQ(f->router().location(), "/onboarding") << "the success is shown a moment first";

  ASSERT_TRUE(test::waitUntil([&] { return f->router().location() == "/chats"; }));
  EXPECT_EQ(f->app()->currentPage(), f->shell());
  EXPECT_EQ(f->shell()->currentBranchIndex(), 1);
  expectTheChatsModelLoads();

  // The bar climbed from 0 to 80 over the first file and on to 100.
  ASSERT_GE(shownPercents.size(), 4);
  EXPECT_EQ(shownPercents.first(), "0 %");
  EXPECT_TRUE(shownPercents.contains("80 %"));
  int last = -1;
  // Values may repeat but not fall. chopped(2) takes off the blank and the percent sign, so "80 %"
  // becomes 80; starting at -1 lets the first "0 %" pass.
  for (const QString& p : shownPercents) {
    const int value = p.chopped(2).toInt();
    EXPECT_GE(value, last);
    last = value;
  }

  const QString folder = SetupDownloadNotifier::modelsFolder();
  EXPECT_EQ(settings()->state().modelPath, folder + "/" + kLlmName);
  EXPECT_EQ(settings()->state().embeddingModelPath, folder + "/" + kEmbedderName);
  // The bytes are compared with what the server sent, since a right path in the settings would not
  // show a damaged file.
  EXPECT_EQ(test::readFile(folder + "/" + kLlmName), llm);

  // The settings name the downloaded files and the dimension.
  f->router().go("/settings");
  QWidget* page = f->shell()->branch(5)->currentScreen();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->findChild<QLabel*>("settingsModelFile")->text(), kLlmName);
  EXPECT_EQ(page->findChild<QLabel*>("settingsEmbedderFile")->text(), kEmbedderName);
  EXPECT_EQ(page->findChild<QComboBox*>("settingsDimension")->currentText(), "384 (e.g. BGE-Micro, MiniLM)");

  // The fixture's destructor deletes the preferences file unless told otherwise, so this must come
  // before the reset. The reset in turn must come before the new start, or the second window would
  // be built while the first still runs.
  f->removePreferencesOnExit = false;
  f.reset();
  start(true);
  // No button was clicked in this window: the preferences kept from the first one are enough to
  // pass the onboarding.
  EXPECT_EQ(f->router().location(), "/chats");
  EXPECT_EQ(f->app()->currentPage(), f->shell());
  EXPECT_EQ(settings()->state().modelPath, folder + "/" + kLlmName);
  // The chat page starts loading the model again; a load still running when
  // the process ends would race the library's own teardown.
  expectTheChatsModelLoads();
}

TEST_F(OnboardingScreenTest, WithoutLengthsTheBarWaitsAndJumpsAtTheEnd) {
  struct Case {
    const char* name;
    bool firstLength, secondLength;
    QStringList firstFile, secondFile;  // percentages shown during each file
  };
  // Without a length no share can be worked out, so the bar stays where the file began. With
  // neither length that is 0 % through both files. When the first length is known, the first file
  // fills its part up to 80 % and the second waits there.
  for (const Case& c : {Case{"no length for either file", false, false, {"0 %"}, {"0 %"}},
                        Case{"a length for the first file only", true, false, {}, {"80 %"}}}) {
    SCOPED_TRACE(c.name);
    // The list belongs to the fixture and not to the pass, so the values of the first case have to
    // go before the second begins.
    shownPercents.clear();
    server.setRoute(kLlmPath, {llm, c.firstLength});
    server.setRoute(kEmbedderPath, {embedder, c.secondLength});
    start();
    QStringList second;
    // Picks out the percentages shown while the second file loads, told by the text of the current
    // file. The list lives for one pass, and the reset at the end of the pass closes the page
    // before the list goes.
    QObject::connect(download().get(), &NotifierBase::changed, screen(), [&] {
      if (download()->state().isDownloading && download()->state().currentFile.startsWith("Loading Embedder"))
        second << text("onboardingPercent");
    });
    recordPercents();
    chooseKit("speed");
    ASSERT_TRUE(test::waitUntil([&] { return !download()->state().isDownloading; }));
    EXPECT_EQ(text("onboardingPercent"), "100 %");
    // The signal comes many times during a file, so "80 %" may be recorded over and over. Leaving
    // one of each makes the result independent of how many steps the download took.
    second.removeDuplicates();
    EXPECT_EQ(second, c.secondFile);
    QStringList all = shownPercents;
    all.removeDuplicates();
    // With a length for the first file the values depend on how its bytes arrive, so the whole
    // list is fixed only for the case without one.
    if (!c.firstLength) EXPECT_EQ(all, QStringList{"0 %"});
    ASSERT_TRUE(test::waitUntil([&] { return f->router().location() == "/chats"; }));
    expectTheChatsModelLoads();
    // Closing the window here also deletes its preferences, so the next case starts with the
    // onboarding again. The model load has been waited for just before.
    f.reset();
  }
}

TEST_F(OnboardingScreenTest, AFailedDownloadShowsTheAddressAndTheAnswerAndARetrySucceeds) {
  const QString folder = SetupDownloadNotifier::modelsFolder();
  QDir().mkpath(folder);
  {
    // The block closes the file before the download starts, so its contents are on disk by then.
    // It stands for a model from before that a failing download must not harm.
    QFile older(folder + "/" + kLlmName);
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.write("an older model");
  }
  // The four values are the body, whether a length is sent, where to cut off and the status. -1
  // leaves the body whole, so this is a complete answer that says 404.
  server.setRoute(kLlmPath, {"gone", true, -1, 404});
  start();
  chooseKit("speed");
  ASSERT_TRUE(test::waitUntil([&] { return failed(); }));
  EXPECT_EQ(text("onboardingHeading"), "Almost done!");
  EXPECT_TRUE(text("onboardingStatus").startsWith("Error during Download: ")) << text("onboardingStatus").toStdString();
  EXPECT_TRUE(text("onboardingStatus").contains("404"));
  EXPECT_TRUE(text("onboardingStatus").contains(server.baseUrl() + kLlmPath));
  EXPECT_EQ(find<QLabel>("onboardingResultIcon")->text(), QString(QChar(0xE000)));
  EXPECT_TRUE(find<QLabel>("onboardingResultIcon")->styleSheet().contains("#ff5252"));
  EXPECT_FALSE(find<QWidget>("onboardingSpinner")->isVisible());

  // Cut off halfway on every try (this server ignores Range, so no try gets
  // further): the part stays for later, the older file is untouched.
  server.setRoute(kLlmPath, {llm, true, llm.size() / 2});
  server.setRoute(kEmbedderPath, {embedder});
  click(find<QPushButton>("onboardingRetry"));
  // failed() is still true from the first try when Retry is clicked. Seeing the download run first
  // keeps the next wait from passing on the old failure.
  ASSERT_TRUE(test::waitUntil([&] { return download()->state().isDownloading; }));
  ASSERT_TRUE(test::waitUntil([&] { return failed(); }));
  EXPECT_TRUE(text("onboardingStatus").contains(server.baseUrl() + kLlmPath)) << text("onboardingStatus").toStdString();
  // The first file stands for 80 % of the bar and half of it arrived: half of 80 is 40.
  EXPECT_EQ(text("onboardingPercent"), "40 %") << "the bar keeps where it broke off";
  // The new bytes are collected under the ".part" name beside the old file. That is why the old
  // model can still be read unchanged after the broken download.
  EXPECT_EQ(modelFiles(), (QStringList{kLlmName, kLlmName + ".part"}));
  EXPECT_EQ(test::readFile(folder + "/" + kLlmName), "an older model");
  // The settings get a path when a download has finished; a broken one must not leave them
  // pointing at the older file or at the part.
  EXPECT_EQ(settings()->state().modelPath, "");
  EXPECT_EQ(f->router().location(), "/onboarding");
  QTest::qWait(100);
  f->window()->grab().save(QStringLiteral(VANTRELL_SCREENSHOT_DIR) + "/onboarding-error.png");

  // "Choose another kit" goes back to the cards; the retry itself succeeds.
  click(find<QPushButton>("onboardingBack"));
  EXPECT_EQ(screen()->currentPage(), 1);
  settle();
  // The routes are changed before the card is clicked, because that click starts the next download
  // at once.
  server.setRoute(kLlmPath, {llm});
  server.setRoute(kEmbedderPath, {embedder});
  click(find<KitCard>("onboardingKit_speed"));
  ASSERT_TRUE(test::waitUntil([&] { return f->router().location() == "/chats"; }));
  expectTheChatsModelLoads();
  EXPECT_EQ(test::readFile(folder + "/" + kLlmName), llm);
  // No ".part" is left: the finished download took the place of the older file under its final
  // name.
  EXPECT_EQ(modelFiles(), (QStringList{kEmbedderName, kLlmName}));
}

// A hub that cannot be reached is said in plain words, the raw error below;
// "Back" leads from the kits and from the failed download to the welcome
// page, where the user can still choose to use their own models.
TEST_F(OnboardingScreenTest, AnUnreachableHubIsSaidPlainlyAndBackLeadsToUsingOwnModels) {
  start();
  // Replaces the address that start() wrote. Nothing is expected to listen on port 1 of the own
  // machine, so connecting fails without any outside network.
  f->container().read(onboardingPreferencesProvider)->setString(SetupDownloadNotifier::kHubKey,
                                                                QStringLiteral("http://127.0.0.1:1"));
  click(find<QPushButton>("onboardingStart"));
  EXPECT_EQ(find<QPushButton>("onboardingKitsBack")->text(), "Back");
  click(find<QPushButton>("onboardingKitsBack"));
  EXPECT_EQ(screen()->currentPage(), 0);
  EXPECT_TRUE(find<QPushButton>("onboardingSkip")->isEnabled());

  click(find<QPushButton>("onboardingStart"));
  ASSERT_TRUE(test::waitUntil(
      [&] {
        auto* card = screen()->findChild<KitCard*>("onboardingKit_speed");
        return card && card->isVisible();
      }));
  click(find<KitCard>("onboardingKit_speed"));
  ASSERT_TRUE(test::waitUntil([&] { return failed(); }));
  // The plain sentence names the host alone. The full address with port and path is found in the
  // details below.
  EXPECT_EQ(text("onboardingStatus"), "Cannot reach 127.0.0.1. Check the network connection.");
  auto* details = find<QLabel>("onboardingDetails");
  EXPECT_TRUE(details->isVisible());
  EXPECT_TRUE(details->text().startsWith("Error during Download: ")) << details->text().toStdString();
  EXPECT_TRUE(details->text().contains("http://127.0.0.1:1" + kLlmPath)) << details->text().toStdString();
  // The two labels may sit in different parent widgets, so their positions are compared in the
  // screen's coordinates. A larger y is further down: the raw error lies below the plain sentence.
  EXPECT_GT(details->mapTo(screen(), QPoint()).y(), find<QLabel>("onboardingStatus")->mapTo(screen(), QPoint()).y());
  // The picture once the page stands still.
  ASSERT_TRUE(test::waitUntil([&] { return !find<QWidget>("onboardingKits")->isVisible(); }));
  f->window()->grab().save(QStringLiteral(VANTRELL_SCREENSHOT_DIR) + "/onboarding-unreachable.png");

  auto* back = find<QPushButton>("onboardingDownloadBack");
  EXPECT_EQ(back->text(), "Back");
  click(back);
  // This button goes all the way to the welcome page, unlike "onboardingBack", which stops at the
  // kit cards. The way to one's own models starts from here.
  EXPECT_EQ(screen()->currentPage(), 0);
  click(find<QPushButton>("onboardingSkip"));
  ASSERT_TRUE(test::waitUntil([&] { return f->router().location() == "/settings"; }));
  // Neither the failed download nor the skip may leave a model path behind.
  EXPECT_EQ(settings()->state().modelPath, "");
}

// Cancel stops the download where it is; the page then offers what a failure
// offers, and Retry goes on from the bytes already there.
TEST_F(OnboardingScreenTest, CancelStopsTheDownloadAndRetryFinishesIt) {
  server.setRoute(kLlmPath, {llm});
  server.setRoute(kEmbedderPath, {embedder});
  // The first part of the file comes, the rest waits: the page is caught
  // with bytes moving.
  server.setStepped(true);
  start();
  chooseKit("speed");
  settle();
  // Some bytes have to be there before the cancel, otherwise there would be no part to keep and
  // nothing for Retry to go on from.
  ASSERT_TRUE(test::waitUntil([&] { return download()->state().bytesDone > 0; }));
  auto* cancel = find<QPushButton>("onboardingCancel");
  EXPECT_TRUE(cancel->isVisible());
  // Qt falls back on a button's text when no accessible name is set, so either of the two may
  // carry the word.
  EXPECT_EQ(cancel->accessibleName().isEmpty() ? cancel->text() : cancel->accessibleName(), "Cancel");
  EXPECT_TRUE(cancel->focusPolicy() & Qt::TabFocus);
  EXPECT_FALSE(find<QPushButton>("onboardingRetry")->isVisible());
  const QString transfer = text("onboardingTransfer");
  // The total covers both files of the kit and not just the one loading now. The server holds the
  // rest back, so the byte count does not move between reading the label and reading the state.
  // What follows on the line is left open.
  EXPECT_TRUE(transfer.startsWith(byteText(download()->state().bytesDone) + " of " +
                                  byteText(llm.size() + embedder.size())))
      << transfer.toStdString();
  f->window()->grab().save(QStringLiteral(VANTRELL_SCREENSHOT_DIR) + "/onboarding-downloading.png");

  click(cancel);
  // failed() waits for the common outcome of a cancel and an error. The cancelled flag checked
  // next tells the two apart.
  ASSERT_TRUE(test::waitUntil([&] { return failed(); }));
  EXPECT_TRUE(download()->state().cancelled);
  EXPECT_EQ(text("onboardingStatus"), "Download cancelled.");
  EXPECT_EQ(find<QLabel>("onboardingResultIcon")->text(), QString(QChar(0xE035))) << "a pause, not an error";
  EXPECT_FALSE(find<QPushButton>("onboardingCancel")->isVisible());
  EXPECT_TRUE(find<QPushButton>("onboardingBack")->isVisible());
  EXPECT_EQ(text("onboardingTransfer"), "");
  EXPECT_EQ(modelFiles(), QStringList{kLlmName + ".part"}) << "what arrived is kept";
  EXPECT_EQ(f->router().location(), "/onboarding");
  f->window()->grab().save(QStringLiteral(VANTRELL_SCREENSHOT_DIR) + "/onboarding-cancelled.png");

  // Stepping has to be off before Retry, or the server would hold the rest of the file back again
  // and the download would not finish.
  server.setStepped(false);
  click(find<QPushButton>("onboardingRetry"));
  ASSERT_TRUE(test::waitUntil([&] { return f->router().location() == "/chats"; }));
  // The finished file must equal the served one byte for byte, so the part kept from before and
  // the bytes added later have to meet without a gap or an overlap.
  EXPECT_EQ(test::readFile(SetupDownloadNotifier::modelsFolder() + "/" + kLlmName), llm);
  EXPECT_EQ(modelFiles(), (QStringList{kEmbedderName, kLlmName}));
  expectTheChatsModelLoads();
}

// A download that failed on the server's answer keeps its text as it is.
TEST_F(OnboardingScreenTest, AServersAnswerNeedsNoPlainerWords) {
  server.setRoute(kLlmPath, {"gone", true, -1, 404});
  start();
  chooseKit("speed");
  ASSERT_TRUE(test::waitUntil([&] { return failed(); }));
  EXPECT_TRUE(text("onboardingStatus").startsWith("Error during Download: "));
  // The server was reached and its answer already says what is wrong, so the text stays in the
  // status line and the details stay hidden. When the hub cannot be reached, the same text moves
  // down into the details.
  EXPECT_FALSE(find<QLabel>("onboardingDetails")->isVisible());
  EXPECT_TRUE(find<QPushButton>("onboardingDownloadBack")->isVisible());
}

TEST_F(OnboardingScreenTest, SkipOpensTheSettingsWithBothPathsEmpty) {
  start();
  click(find<QPushButton>("onboardingSkip"));
  ASSERT_TRUE(test::waitUntil([&] { return f->router().location() == "/settings"; }));
  EXPECT_EQ(f->app()->currentPage(), f->shell());
  QWidget* page = f->shell()->branch(5)->currentScreen();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->objectName(), "SettingsScreen");
  EXPECT_EQ(page->findChild<QLabel*>("settingsModelFile")->text(), "⚠️ No Model selected (Please select GGUF)");
  EXPECT_EQ(page->findChild<QLabel*>("settingsEmbedderFile")->text(), "⚠️ No Embedder selected");
  // Skipping counts as having been through the first run, so the stored flag has to be false
  // although no model was set up.
  EXPECT_EQ(f->container().read(onboardingPreferencesProvider)->getBool("is_first_run"), false);
  // The server saw no request at all: skipping must not start a download.
  EXPECT_TRUE(server.requests().isEmpty());
}

}  // namespace
}  // namespace vantrell
