// The "System Settings" page on real preferences, a real knowledge base and
// the tiny models, driven by QTest offscreen; file dialogs answer directly.
// The embedding model row: the file is picked first, the same model again
// changes nothing, another one asks whether to empty the knowledge base or
// to embed it again (with progress and Cancel), a model of the wrong kind is
// refused.

#include "await_task.h"
#include "scripted_file_dialogs.h"
#include "scripted_inference_server.h"
#include "screen_rig.h"
#include "test_env.h"
#include "wait_until.h"

#include "ai/ai_providers.h"
#include "core/service_container.h"
#include "knowledge/knowledge_controller.h"
#include "knowledge/knowledge_providers.h"
#include "knowledge/model_files_notifier.h"
#include "knowledge/vector_store.h"
#include "platform/preferences_store.h"
#include "settings/onboarding_notifier.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"
#include "ui/common/confirm_dialog.h"
#include "ui/settings/settings_choices.h"
#include "ui/settings/settings_screen.h"
#include "ui/theme/theme.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>

namespace vantrell {
namespace {

using test::awaitTask;

QByteArray readAll(const QString& path) { return test::readFile(path, QByteArray()); }
// Gives back the path of the new file, which the tests hand to the scripted file dialog or to the
// document import. The content decides how the file is judged, so a text file may well be called
// readme.gguf.
QString writeFile(const QString& name, const QByteArray& content) { return test::freshFile(name, content); }

// A test first puts what the page should find into prefs, then calls open(). The helpers below
// look up widgets on the page or read providers from the container, so they need a page that is
// open. prefs and dialogs live outside both, which is what lets restart() build a second page in
// the same test.
class SettingsScreenTest : public ::testing::Test {
 protected:
  // The knowledge base is removed before each test because the tests count collections as absolute
  // numbers: one added must give exactly 1, and a wipe exactly 0. Leftovers of an earlier test
  // would break both.
  void SetUp() override {
    test::prepareScreens(test::ScreenLook::application);
    test::removeKnowledgeBase();
    prefs = test::freshPreferences();
  }
  // Runs after a failed ASSERT too, so the page and its container are taken down in the order
  // close() keeps, however early the test body ended.
  void TearDown() override { close(); }

  // The presets go into the container before the page is built, because the page gets its services
  // from that container. Without a store of its own the call uses prefs, so whatever a test wrote
  // there before open() is what the page starts with.
  void open(std::shared_ptr<PreferencesStore> store = nullptr) {
    container = std::make_unique<ServiceContainer>();
    test::presetPreferences(*container, store ? store : prefs);
    // Puts the scripted dialogs in place of the ones the page would otherwise ask, so a click on a
    // folder button is answered from dialogs->answers and recorded in dialogs->requests.
    container->preset<FileDialogs>(fileDialogsProvider, dialogs);
    window = std::make_unique<QWidget>();
    screen = new SettingsScreen(*container, window.get());
    test::showScreen(*window, screen, {1000, 900});
  }
  // The window goes first: it owns the page, and the page was built on a reference to the
  // container. After this the screen pointer is stale until open() sets it again.
  void close() {
    window.reset();
    container.reset();
  }
  // A new start of the program: the preferences as written to disk.
  void restart() {
    // The copy below is made from the file, so values that are still only in memory have to be
    // written out first or the second start would miss them.
    prefs->flush();
    close();
    const QString copy = test::freshDir() + "/preferences.ini";
    // A new store on a copy at another path can know nothing but what the file holds, so a value
    // seen after the restart was really saved. QFile::copy does not overwrite, hence the fresh
    // directory. A failed ASSERT leaves this helper only, not the test that called it.
    ASSERT_TRUE(QFile::copy(prefs->filePath(), copy));
    prefs = std::make_shared<PreferencesStore>(copy);
    open();
  }

  template <typename T>
  T* find(const QString& name) {
    // A missing name is recorded as a failure with that name, yet null is still returned. Callers
    // that use the pointer at once therefore depend on the object name being right; a test that
    // expects a widget to be absent calls findChild itself.
    T* w = screen->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
  }
  QString text(const char* label) { return find<QLabel>(label)->text(); }
  QString shown(const char* box) { return find<QComboBox>(box)->currentText(); }
  // As a user does: focus the drop-down and step to the entry with the keys.
  void choose(const char* box, const QString& entry) {
    // Stepping with keys makes the drop-down emit activated() as it does for a user, which
    // setCurrentIndex() would not. Each press moves one entry: from 4096 at index 1 to 16384 at
    // index 7 takes six presses of Down. An entry that is not listed gives -1 and stops here,
    // before the loop could run without end.
    auto* b = find<QComboBox>(box);
    const int target = b->findText(entry);
    ASSERT_GE(target, 0) << entry.toStdString();
    b->setFocus();
    while (b->currentIndex() != target)
      QTest::keyClick(b, b->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
  }
  // Home and End go to the ends of the range and the arrows move one single step, so a test can
  // reach an exact position without working out pixels for the mouse.
  void key(const char* slider, Qt::Key k) {
    auto* s = find<QSlider>(slider);
    s->setFocus();
    QTest::keyClick(s, k);
  }
  // Reads the provider anew at each call, so after restart() the same helper answers from the new
  // container and not from the one that was closed.
  std::shared_ptr<SettingsNotifier> settings() { return container->read(settingsProvider); }
  const ModelFilesState& files() { return container->read(modelFilesProvider)->state(); }
  // True when neither row is being checked. That also holds before a check has begun, so right
  // after a click it proves nothing by itself; the waits that follow a pick join it with a sign
  // that the pick arrived, such as the new path or a refusal.
  bool settled() {
    return files().languageModel.check != ModelFileStatus::Check::checking &&
           files().embeddingModel.check != ModelFileStatus::Check::checking;
  }
  // Asks the vector store itself at each call and not the page, so it can be polled in a wait
  // until a wipe has reached the stored data.
  qint64 collections() {
    auto store = awaitTask(container->read(vectorStoreProvider)->future());
    return awaitTask(store->allCollections()).size();
  }
  void addCollection(const QString& name) {
    awaitTask(container->read(knowledgeControllerProvider)->createCollection(name));
  }
  // Null means that no question is up. The tests use it both ways: they wait for a dialog after a
  // pick and for null after an answer, so a pointer taken before the answer must not be used
  // afterwards.
  ConfirmDialog* wipeQuestion() { return screen->findChild<ConfirmDialog*>(); }
  std::shared_ptr<VectorStore> store() { return awaitTask(container->read(vectorStoreProvider)->future()); }
  // Walks collections, then their documents, then their chunks, and joins the results in that
  // order. The tests compare two such lists index by index, so they rely on the store giving the
  // same order both times.
  QList<DocumentChunk> allChunks() {
    QList<DocumentChunk> out;
    for (const KnowledgeCollection& collection : awaitTask(store()->allCollections()))
      for (const KnowledgeDocument& d : awaitTask(store()->documentsOfCollection(collection.id)))
        out << awaitTask(store()->chunksOfDocument(d.id));
    return out;
  }
  // A shelf with one document of `chunks` chunks, embedded with the chosen model.
  void importPumps(int chunks = 12) {
    // Needs an embedding model set in the preferences, since importing embeds the chunks. Each
    // sentence has six words, so two of them make twelve, the maxChunkSize below, and with no
    // overlap nothing is repeated. Asking for 4 chunks writes 8 sentences, from "Pump 0 needs
    // valve 3 yearly." to "Pump 7 needs valve 52 yearly.", and the tests do find 4.
    auto knowledge = container->read(knowledgeControllerProvider);
    const qint64 collection = awaitTask(knowledge->createCollection("Pumps"));
    QStringList sentences;
    for (int i = 0; i < chunks * 2; ++i)
      sentences << QStringLiteral("Pump %1 needs valve %2 yearly.").arg(i).arg(i * 7 + 3);
    RagRecipe recipe;
    recipe.name = "test";
    recipe.maxChunkSize = 12;
    recipe.overlap = 0;
    awaitTask(knowledge->importDocument(writeFile("pumps.txt", sentences.join(' ').toUtf8()), recipe, collection));
  }
  // Clicks the embedder's folder button, the file dialog answering `path`,
  // and waits until the pick has been dealt with: the question is up, or
  // the file was checked and no question came.
  void pickEmbedder(const QString& path) {
    // Emptied so that the count at the end speaks of this pick alone, even when the test has
    // opened dialogs before.
    dialogs->requests.clear();
    dialogs->answers = {{path}};
    bool checked = false;
    // A check of a tiny file can begin and end between two polls, so its start is caught from the
    // change signal and remembered. Without that flag the wait below would have to trust
    // settled(), which is already true before the click has had any effect.
    const QMetaObject::Connection watching =
        QObject::connect(container->read(modelFilesProvider).get(), &NotifierBase::changed, [&] {
          if (files().embeddingModel.check == ModelFileStatus::Check::checking) checked = true;
        });
    QTest::mouseClick(find<QToolButton>("settingsPickEmbedder"), Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return wipeQuestion() != nullptr || (checked && settled()); }));
    // The lambda writes to a local variable of this function by reference, so the connection must
    // be gone before the function returns; the notifier lives on and will signal again.
    QObject::disconnect(watching);
    EXPECT_EQ(dialogs->requests.size(), 1) << "the file is picked first";
  }
  // Waits for a phase the run ends in, with a long limit of its own because the chunks are
  // embedded by a real, if tiny, model first.
  bool reembedded(ReembedProgress::Phase phase) {
    return test::waitUntil([&] { return files().reembedding.phase == phase; }, 120000);
  }
  void grab(const char* file) { test::saveShot(*screen, QString::fromLatin1(file), 300); }

  // Shared with the container through a preset. It stays after close(), so a test can still read
  // what was stored, and restart() replaces it with a store on the copied file.
  std::shared_ptr<PreferencesStore> prefs;
  std::shared_ptr<test::ScriptedFileDialogs> dialogs = std::make_shared<test::ScriptedFileDialogs>();
  // Declared before window on purpose: members are destroyed in reverse order, so the page would
  // go before the container it refers to even if close() had not run.
  std::unique_ptr<ServiceContainer> container;
  std::unique_ptr<QWidget> window;
  // Not owned here. The window is its Qt parent and deletes it; each open() points this at the new
  // page.
  SettingsScreen* screen = nullptr;
};

// Checks the slider arithmetic without any page. The ends are compared exactly because they are
// what gets stored when a slider is pushed to its end. Temperature moves in thousandths, so 0.7 is
// position 700 and the last position, 1500, has to give 1.5 and not a neighbour of it.
TEST(SettingsChoicesTest, SlidersReachBothEndsExactlyAndNamesAreTheTextAfterTheLastSlash) {
  using namespace settings_choices;
  EXPECT_EQ(kTemperature.value(kTemperature.positions), 1.5);
  EXPECT_EQ(kTemperature.value(0), 0.0);
  EXPECT_EQ(kRepeatPenalty.value(0), 1.0);
  EXPECT_EQ(kRepeatPenalty.value(kRepeatPenalty.positions), 2.0);
  EXPECT_EQ(kTopP.value(kTopP.positions), 2.0);
  EXPECT_EQ(kTemperature.position(0.7), 700);
  // 5.0 lies above the top end of 2.0, so the handle stops at the last position. That concerns the
  // handle alone; the stored number is left as it is, which the page test for values outside the
  // lists confirms.
  EXPECT_EQ(kTopP.position(5.0), kTopP.positions) << "a stored value beyond the range pins the slider";
  EXPECT_EQ(fileName("/home/u/Models/llama-4-mini.gguf"), "llama-4-mini.gguf");
  EXPECT_EQ(fileName("model.gguf"), "model.gguf");
}

TEST_F(SettingsScreenTest, FirstStartShowsTheDefaultsAndBothWarnings) {
  // Takes the place of the store that SetUp made. Its file lies in a new directory and does not
  // exist yet, so what the page shows can come from its own defaults and from no stored value.
  prefs = std::make_shared<PreferencesStore>(test::freshDir() + "/preferences.ini");
  open();
  EXPECT_EQ(text("settingsTitle"), "System Settings");
  EXPECT_EQ(shown("settingsPromptFormat"), "CHATML");
  EXPECT_EQ(shown("settingsContextWindow"), "4096");
  // The labels differ in precision: temperature and top-p show one decimal, the repeat penalty
  // two, and top-k is a whole number.
  EXPECT_EQ(text("settingsTemperatureValue"), "0.7");
  EXPECT_EQ(text("settingsRepeatPenaltyValue"), "1.10");
  EXPECT_EQ(text("settingsTopKValue"), "40");
  EXPECT_EQ(text("settingsTopPValue"), "0.9");
  EXPECT_EQ(shown("settingsDimension"), "384 (e.g. BGE-Micro, MiniLM)");
  EXPECT_EQ(shown("settingsLanguage"), "English (US)");
  EXPECT_EQ(shown("settingsSearchMode"), "Hybrid (default)");
  EXPECT_EQ(text("settingsModelFile"), "⚠️ No Model selected (Please select GGUF)");
  EXPECT_EQ(text("settingsEmbedderFile"), "⚠️ No Embedder selected");
  EXPECT_FALSE(find<QLabel>("settingsModelStatus")->isVisible());

  // The lists are compared whole and in order because the order carries meaning for some of them.
  // GEMMA stands at index 1 and is stored as 1, the entry for the model's own template at index 4
  // is stored as 4, and "Keywords only" at index 2 is stored as 2.
  QStringList templates, windows, languages;
  for (int i = 0; i < find<QComboBox>("settingsPromptFormat")->count(); ++i)
    templates << find<QComboBox>("settingsPromptFormat")->itemText(i);
  for (int i = 0; i < find<QComboBox>("settingsContextWindow")->count(); ++i)
    windows << find<QComboBox>("settingsContextWindow")->itemText(i);
  for (int i = 0; i < find<QComboBox>("settingsLanguage")->count(); ++i)
    languages << find<QComboBox>("settingsLanguage")->itemText(i);
  EXPECT_EQ(templates, (QStringList{"CHATML", "GEMMA", "LLAMA3", "MISTRAL", "AUTO (FROM THE MODEL)"}));
  EXPECT_FALSE(find<QLabel>("settingsPromptFormatNote")->isVisible());
  EXPECT_EQ(windows, (QStringList{"2048", "4096", "6144", "8192", "10240", "12288", "14336", "16384"}));
  EXPECT_EQ(languages, (QStringList{"Deutsch", "English (US)", "English (UK)", "Español", "Français"}));
  QStringList searches;
  for (int i = 0; i < find<QComboBox>("settingsSearchMode")->count(); ++i)
    searches << find<QComboBox>("settingsSearchMode")->itemText(i);
  EXPECT_EQ(searches, (QStringList{"Hybrid (default)", "Meaning only", "Keywords only"}));
}

TEST_F(SettingsScreenTest, EveryControlWritesItsKeyAndARestartShowsItAgain) {
  // Each control is moved to a value other than its default, so a key that was not written cannot
  // pass unnoticed.
  open();
  choose("settingsPromptFormat", "GEMMA");
  choose("settingsContextWindow", "16384");
  choose("settingsDimension", "768 (e.g. Nomic-Embed)");
  choose("settingsLanguage", "Deutsch");
  choose("settingsSearchMode", "Keywords only");
  key("settingsTemperature", Qt::Key_End);
  key("settingsRepeatPenalty", Qt::Key_End);
  key("settingsTopK", Qt::Key_Home);
  key("settingsTopP", Qt::Key_End);

  // Read straight after the keystrokes with no wait: a change has to be in the store by the time
  // the control's handler returns. Whether it also reaches the disk is shown by the restart
  // further down.
  EXPECT_EQ(prefs->getInt("promptFormat"), 1);
  EXPECT_EQ(prefs->getInt("contextWindow"), 16384);
  EXPECT_EQ(prefs->getInt("embedderDimension"), 768);
  EXPECT_EQ(prefs->getString("sttLanguage"), "de_DE");
  EXPECT_EQ(prefs->getInt("searchMode"), 2);
  EXPECT_EQ(prefs->getDouble("temperature"), 1.5);
  EXPECT_EQ(prefs->getDouble("repeatPenalty"), 2.0);
  EXPECT_EQ(prefs->getInt("topK"), 1);
  EXPECT_EQ(prefs->getDouble("topP"), 2.0);
  EXPECT_EQ(text("settingsTemperatureValue"), "1.5");
  EXPECT_EQ(text("settingsRepeatPenaltyValue"), "2.00");
  EXPECT_EQ(text("settingsTopKValue"), "1");
  EXPECT_EQ(text("settingsTopPValue"), "2.0");

  // A step of the keyboard moves a slider by one fine position, and the
  // stored value is that position's, not rounded to the shown decimal.
  key("settingsTemperature", Qt::Key_Left);
  // One step down from position 1500 is 1499, which is 1.499; the label rounds that to 1.5 again,
  // so the label alone could not show that anything moved. The comparison allows for rounding
  // because 1.499 has no exact binary form.
  EXPECT_DOUBLE_EQ(*prefs->getDouble("temperature"), 1.499);
  EXPECT_EQ(text("settingsTemperatureValue"), "1.5");
  key("settingsTopK", Qt::Key_Right);
  EXPECT_EQ(prefs->getInt("topK"), 2);

  restart();
  EXPECT_EQ(shown("settingsPromptFormat"), "GEMMA");
  EXPECT_EQ(shown("settingsContextWindow"), "16384");
  // The text alone would not tell which entry is selected. Index 7 is the last of the eight
  // regular entries, 0 to 7, so the stored 16384 was matched to its own place in the list.
  EXPECT_EQ(find<QComboBox>("settingsContextWindow")->currentIndex(), 7) << "the last entry";
  EXPECT_EQ(shown("settingsDimension"), "768 (e.g. Nomic-Embed)");
  EXPECT_EQ(shown("settingsLanguage"), "Deutsch");
  EXPECT_EQ(shown("settingsSearchMode"), "Keywords only");
  EXPECT_EQ(text("settingsTopKValue"), "2");
  // The way back from value to position has to round and not cut off: 1.499 must land on 1499, or
  // each restart could shift the handle by one.
  EXPECT_EQ(find<QSlider>("settingsTemperature")->value(), 1499);
}

// Preferences may hold numbers that the controls cannot express. The page has to show them and
// leave them alone: for 3.24 the top-p handle is pinned at its end of 2.0 while the label reads
// 3.2, and setting up the handle must not write that 2.0 back over the stored value.
TEST_F(SettingsScreenTest, StoredValuesOutsideTheListsAreShownAsTheyAre) {
  prefs->setInt("contextWindow", 3000);
  prefs->setInt("embedderDimension", 256);
  prefs->setString("sttLanguage", "it_IT");
  prefs->setDouble("topP", 3.24);
  prefs->setInt("topK", 500);
  open();
  EXPECT_EQ(shown("settingsContextWindow"), "3000");
  EXPECT_EQ(shown("settingsDimension"), "256");
  EXPECT_EQ(shown("settingsLanguage"), "it_IT");
  EXPECT_EQ(text("settingsTopPValue"), "3.2");
  EXPECT_EQ(text("settingsTopKValue"), "500");
  EXPECT_EQ(prefs->getDouble("topP"), 3.24) << "showing a value never writes it";
  EXPECT_EQ(prefs->getInt("topK"), 500);
}

TEST_F(SettingsScreenTest, PickingTheLanguageModelShowsItsNameAndThatItLoads) {
  open();
  // The outer list holds one answer for each dialog that will open, the inner one the files picked
  // in it. An inner list with nothing in it plays a dialog that was cancelled.
  dialogs->answers = {{}};  // cancelled
  QTest::mouseClick(find<QToolButton>("settingsPickModel"), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return dialogs->requests.size() == 1; }));
  EXPECT_EQ(dialogs->requests[0].kind, "open");
  EXPECT_EQ(dialogs->requests[0].filter, "GGUF models (*.gguf)");
  // The request is recorded when the dialog is asked, which may be before its answer has been
  // dealt with. Pending events are run so that a wrongly taken answer would show in the state
  // below.
  QCoreApplication::processEvents();
  EXPECT_EQ(settings()->state().modelPath, "");

  dialogs->answers = {{VANTRELL_TINY_LLAMA_PATH}};
  QTest::mouseClick(find<QToolButton>("settingsPickModel"), Qt::LeftButton);
  // Both conditions are needed. The path shows that this pick was accepted, and settled() that the
  // check behind the status line is over, so the texts below are final.
  ASSERT_TRUE(test::waitUntil([&] { return settings()->state().modelPath == VANTRELL_TINY_LLAMA_PATH && settled(); }));
  EXPECT_EQ(prefs->getString("modelPath"), VANTRELL_TINY_LLAMA_PATH);
  EXPECT_EQ(text("settingsModelFile"), "tiny-llama.gguf");
  EXPECT_EQ(text("settingsModelStatus"), "✓ Found, loads");
  EXPECT_TRUE(find<QLabel>("settingsModelStatus")->isVisible());
}

TEST_F(SettingsScreenTest, ABadFileGivesARedLineAndKeepsTheEarlierChoice) {
  const QByteArray llama = readAll(VANTRELL_TINY_LLAMA_PATH);
  struct Case {
    const char* name;
    QString path;
  };
  // One file is plain text under a model's name; the other starts with the true bytes of a working
  // model and breaks off in the middle, so looking at the beginning of the file is not enough to
  // refuse it.
  const QList<Case> cases = {{"not GGUF", writeFile("readme.gguf", "# not a model\n")},
                             {"cut off halfway", writeFile("half.gguf", llama.left(llama.size() / 2))}};
  prefs->setString("modelPath", VANTRELL_TINY_LLAMA_PATH);
  prefs->setString("embeddingModelPath", VANTRELL_TINY_EMBED_PATH);
  open();
  // One collection is there so that a wipe would be noticed: the count has to be 1 still after
  // each refused embedder.
  addCollection("Manuals");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs->requests.clear();
    dialogs->answers = {{c.path}};
    QTest::mouseClick(find<QToolButton>("settingsPickModel"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !files().languageModel.refusal.isEmpty() && settled(); }));
    auto* status = find<QLabel>("settingsModelStatus");
    EXPECT_TRUE(status->isVisible());
    // The sentence names the picked file without its folder, followed by the reason. The file row
    // beside it goes on naming the model in use, so the two labels speak of different files here.
    EXPECT_TRUE(status->text().startsWith(QFileInfo(c.path).fileName() + " was not taken: ")) << status->text().toStdString();
    EXPECT_TRUE(status->styleSheet().contains("#ff5252"));
    EXPECT_EQ(text("settingsModelFile"), "tiny-llama.gguf") << "the earlier choice is still shown";
    EXPECT_EQ(settings()->state().modelPath, VANTRELL_TINY_LLAMA_PATH);

    // The embedder: picked, refused, nothing asked; nothing is wiped.
    pickEmbedder(c.path);
    EXPECT_EQ(wipeQuestion(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return !files().embeddingModel.refusal.isEmpty() && settled(); }));
    EXPECT_TRUE(text("settingsEmbedderStatus").contains(" was not taken: "));
    EXPECT_EQ(settings()->state().embeddingModelPath, VANTRELL_TINY_EMBED_PATH);
    EXPECT_EQ(collections(), 1);
    grab("settings-refused.png");
    // Picking a good file again clears the red lines.
    dialogs->answers = {{VANTRELL_TINY_LLAMA_PATH}};
    QTest::mouseClick(find<QToolButton>("settingsPickModel"), Qt::LeftButton);
    // This also readies the next round. Its first wait looks for a refusal that is not empty, and
    // a refusal left over from this round would end that wait before the new file was looked at.
    ASSERT_TRUE(test::waitUntil([&] { return files().languageModel.refusal.isEmpty() && settled(); }));
    EXPECT_EQ(text("settingsModelStatus"), "✓ Found, loads");
  }
  // The earlier language model still loads for the chat.
  EXPECT_NE(awaitTask(container->read(aiEngineProvider)->future()), nullptr);
}

TEST_F(SettingsScreenTest, AChosenFileThatIsGoneShowsWhyInRed) {
  // The directory is new and the file is never made, as if the model had been moved away since it
  // was chosen. Nothing is picked in this test, so opening the page must be enough to start the
  // check.
  prefs->setString("modelPath", test::freshDir() + "/moved.gguf");
  open();
  ASSERT_TRUE(test::waitUntil([&] { return settled(); }));
  EXPECT_EQ(text("settingsModelFile"), "moved.gguf");
  EXPECT_TRUE(text("settingsModelStatus").contains("File not found: ")) << text("settingsModelStatus").toStdString();
  EXPECT_TRUE(find<QLabel>("settingsModelStatus")->styleSheet().contains("#ff5252"));
}

// Picking the model that is set already, by its path or a copy of it, asks
// nothing and keeps every bookshelf and document.
TEST_F(SettingsScreenTest, PickingTheSameEmbedderAgainAsksNothingAndKeepsEverything) {
  prefs->setString("embeddingModelPath", VANTRELL_TINY_EMBED_PATH);
  open();
  importPumps(4);
  const QList<DocumentChunk> before = allChunks();
  ASSERT_EQ(before.size(), 4);
  // Sameness is judged by what the file holds and not by where it lies, so the copy counts as the
  // model already in use. The setting then keeps the earlier path and does not move to the copy.
  const QList<std::pair<const char*, QString>> picks = {
      {"the same path", VANTRELL_TINY_EMBED_PATH},
      {"a copy at another path", writeFile("embedder-copy.gguf", readAll(VANTRELL_TINY_EMBED_PATH))}};
  for (const auto& [name, path] : picks) {
    SCOPED_TRACE(name);
    pickEmbedder(path);
    EXPECT_EQ(wipeQuestion(), nullptr) << "nothing to ask";
    // There is no event to wait for when something should not happen, so the event loop runs a
    // while to give a late question time to appear.
    QTest::qWait(200);
    EXPECT_EQ(wipeQuestion(), nullptr);
    EXPECT_EQ(settings()->state().embeddingModelPath, VANTRELL_TINY_EMBED_PATH);
    EXPECT_EQ(collections(), 1);
    const QList<DocumentChunk> after = allChunks();
    ASSERT_EQ(after.size(), before.size());
    // Equal ids show that the documents were not imported anew, equal vectors that they were not
    // embedded into something else.
    for (qsizetype i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].id, before[i].id);
      EXPECT_EQ(after[i].embedding, before[i].embedding);
    }
    EXPECT_EQ(text("settingsEmbedderFile"), "tiny-embed.gguf");
    EXPECT_EQ(text("settingsEmbedderStatus"), "✓ Found, loads");
  }
}

// Another model: the file comes first, then the question with its three
// answers; the safe one, keeping the documents, is the default.
TEST_F(SettingsScreenTest, PickingAnotherEmbedderAsksAndEachAnswerDoesWhatItSays) {
  prefs->setString("embeddingModelPath", VANTRELL_TINY_EMBED_PATH);
  open();
  importPumps(4);

  // A cancelled file dialog asks nothing.
  dialogs->answers = {{}};
  QTest::mouseClick(find<QToolButton>("settingsPickEmbedder"), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return dialogs->requests.size() == 1; }));
  QTest::qWait(100);
  EXPECT_EQ(wipeQuestion(), nullptr);

  // One way of closing the question, with what must follow from it. give receives the open dialog
  // and acts on it as a user would; the two flags choose which checks the loop runs afterwards.
  struct Answer {
    const char* name;
    std::function<void(ConfirmDialog*)> give;
    bool changes;  // the model changes
    bool keeps;    // the bookshelves and documents stay
  };
  // The order matters. The rounds share one knowledge base and each starts by requiring chunks in
  // it, so the answer that empties it has to come last.
  const QList<Answer> answers = {
      {"Cancel", [](ConfirmDialog* d) { QTest::mouseClick(d->findChild<QPushButton*>("dialogCancel"), Qt::LeftButton); },
       false, true},
      {"Escape", [](ConfirmDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, false, true},
      {"Enter: keep documents and re-embed", [](ConfirmDialog* d) { QTest::keyClick(d, Qt::Key_Return); }, true,
       true},
      {"Yes, change Model",
       [](ConfirmDialog* d) { QTest::mouseClick(d->findChild<QPushButton*>("dialogConfirm"), Qt::LeftButton); }, true,
       false},
  };
  for (const Answer& answer : answers) {
    SCOPED_TRACE(answer.name);
    // The other model is worked out from the current one, since an accepted answer changes what
    // "another" means. The first three rounds offer the 768 model; once Enter has taken it, the
    // last round offers the 384 one. otherLength follows, as the vector length expected if the
    // pick is accepted.
    const QString current = settings()->state().embeddingModelPath;
    const QString other = current == VANTRELL_TINY_EMBED_PATH ? VANTRELL_TINY_EMBED_768_PATH : VANTRELL_TINY_EMBED_PATH;
    const int otherLength = other == VANTRELL_TINY_EMBED_PATH ? 384 : 768;
    const QList<DocumentChunk> before = allChunks();
    ASSERT_FALSE(before.isEmpty());

    pickEmbedder(other);
    ConfirmDialog* question = wipeQuestion();
    ASSERT_NE(question, nullptr);
    // The dialog may exist before it is on screen, and focus is given to visible widgets, so the
    // focus check below has to wait for this.
    ASSERT_TRUE(test::waitUntil([&] { return question->isVisible(); }));
    EXPECT_EQ(question->findChild<QLabel*>("dialogTitle")->text(), "Warning: Database wipe!");
    EXPECT_EQ(question->findChild<QLabel*>("dialogText")->text(), SettingsScreen::kWipeText);
    EXPECT_EQ(question->findChild<QLabel*>("dialogAlternativeText")->text(), SettingsScreen::kKeepNote);
    EXPECT_NE(question->findChild<QLabel*>("dialogTitleIcon"), nullptr);
    auto* keep = question->findChild<QPushButton*>("dialogAlternative");
    ASSERT_NE(keep, nullptr);
    EXPECT_EQ(keep->text(), "Keep documents and re-embed");
    // Default and focus are checked apart because either can decide what Enter does in a dialog.
    // Both have to be on the answer that loses nothing.
    EXPECT_TRUE(keep->isDefault());
    EXPECT_TRUE(keep->hasFocus());
    EXPECT_EQ(question->findChild<QPushButton*>("dialogConfirm")->text(), "Yes, change Model");
    EXPECT_EQ(question->findChild<QPushButton*>("dialogCancel")->text(), "Cancel");
    // Every answer is named (its text) and reached with Tab.
    for (auto* button : question->findChildren<QPushButton*>()) {
      EXPECT_FALSE(button->objectName().isEmpty());
      EXPECT_FALSE(button->text().isEmpty()) << button->objectName().toStdString();
      EXPECT_EQ(button->focusPolicy() & Qt::TabFocus, Qt::TabFocus) << button->objectName().toStdString();
    }
    if (std::string(answer.name) == "Cancel") {
      QTest::qWait(100);
      question->grab().save(QStringLiteral(VANTRELL_SCREENSHOT_DIR) + "/settings-wipe-question.png");
    }
    answer.give(question);
    ASSERT_TRUE(test::waitUntil([&] { return wipeQuestion() == nullptr; }));
    if (answer.changes) {
      // Accepting leads to work in the background. The new path and the finished check come first,
      // then the end of any re-embedding, so the chunks are not read while their vectors are being
      // replaced.
      ASSERT_TRUE(test::waitUntil([&] { return settings()->state().embeddingModelPath == other && settled(); }));
      ASSERT_TRUE(test::waitUntil([&] { return !files().reembedding.isRunning(); }));
    }
    // For Cancel and Escape there was nothing to wait for above. This pause gives a change that
    // should not come the time to show itself.
    QTest::qWait(100);
    EXPECT_EQ(settings()->state().embeddingModelPath, answer.changes ? other : current);
    const QList<DocumentChunk> after = allChunks();
    if (!answer.keeps) {
      ASSERT_TRUE(test::waitUntil([&] { return collections() == 0; }));
      EXPECT_TRUE(after.isEmpty());
      EXPECT_EQ(text("settingsEmbedderStatus"), "✓ Found, loads");
      // With the knowledge base emptied there are no chunks to compare, so the checks below are
      // for the answers that keep the documents.
      continue;
    }
    EXPECT_EQ(collections(), 1);
    ASSERT_EQ(after.size(), before.size());
    for (qsizetype i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].id, before[i].id);
      EXPECT_EQ(after[i].content, before[i].content);
      // Re-embedding keeps ids and text and replaces the vectors, so their new length is what can
      // be told in advance: 768 in the Enter round. After a refusal the vectors have to be the
      // very same.
      if (answer.changes)
        EXPECT_EQ(after[i].embedding.size(), otherLength);
      else
        EXPECT_EQ(after[i].embedding, before[i].embedding);
    }
    if (answer.changes)
      EXPECT_EQ(text("settingsReembedText"),
                QStringLiteral("Re-embedded %1 chunks with %2.").arg(after.size()).arg(QFileInfo(other).fileName()));
  }
}

// Pixels of an image within a small distance of a colour.
int pixelsNear(const QImage& image, const QColor& colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // Each channel may be off by up to 13, which takes in slight shading at edges. For the red
      // 255, 82, 82 that means red from 242 to 255 and green and blue from 69 to 95, far from both
      // white and the grey that are counted on the same buttons.
      if (std::abs(c.red() - colour.red()) < 14 && std::abs(c.green() - colour.green()) < 14 &&
          std::abs(c.blue() - colour.blue()) < 14)
        ++count;
    }
  return count;
}

// The wipe question answers no with a grey text button and yes with a
// red-accent button in white.
TEST_F(SettingsScreenTest, TheWipeQuestionHasAGreyCancelAndARedAccentYes) {
  prefs->setString("embeddingModelPath", VANTRELL_TINY_EMBED_PATH);
  open();
  pickEmbedder(VANTRELL_TINY_EMBED_768_PATH);
  ConfirmDialog* question = wipeQuestion();
  ASSERT_NE(question, nullptr);
  ASSERT_TRUE(test::waitUntil([&] { return question->isVisible(); }));
  auto* yes = question->findChild<QPushButton*>("dialogConfirm");
  auto* cancel = question->findChild<QPushButton*>("dialogCancel");
  ASSERT_TRUE(yes && cancel);
  const QImage yesImage = yes->grab().toImage();
  const QImage cancelImage = cancel->grab().toImage();
  const int area = yesImage.width() * yesImage.height();
  // More than half of the button has to be red, which leaves room for its lettering and its
  // corners. For lettering a few pixels are enough, since thin strokes fill little of the area.
  EXPECT_GT(pixelsNear(yesImage, QColor(0xFF, 0x52, 0x52)), area / 2) << "a red-accent ground";
  EXPECT_GT(pixelsNear(yesImage, Qt::white), 10) << "white text";
  EXPECT_GT(pixelsNear(cancelImage, QColor(0x9E, 0x9E, 0x9E)), 10) << "grey text";
  EXPECT_EQ(pixelsNear(cancelImage, QColor(0xBB, 0x86, 0xFC)), 0) << "no accent";
  QTest::qWait(50);
  question->grab().save(QStringLiteral(VANTRELL_SCREENSHOT_DIR) + "/settings-wipe-question-colours.png");
  QTest::keyClick(question, Qt::Key_Escape);
  ASSERT_TRUE(test::waitUntil([&] { return wipeQuestion() == nullptr; }));
}

// Re-embedding runs behind the page with its progress and a Cancel; called
// off, it leaves the old vectors and the old model.
TEST_F(SettingsScreenTest, TheReembeddingShowsItsProgressAndCancelKeepsTheOldModel) {
  prefs->setString("embeddingModelPath", VANTRELL_TINY_EMBED_PATH);
  open();
  importPumps(12);
  const QList<DocumentChunk> before = allChunks();
  auto* panel = find<QWidget>("settingsReembed");
  auto* cancel = find<QPushButton>("settingsReembedCancel");
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(cancel->accessibleName(), "Cancel the re-embedding");

  // What the page looked like in the middle of the run, copied at once because it has changed by
  // the time the test can check it. The starting values are the opposite of what is expected, so a
  // field that was never filled in would fail.
  struct Running {
    QString text;
    bool panelShown = false;
    bool cancelShown = false;
    bool barShown = false;
    bool pickEnabled = true;
  };
  std::optional<Running> running;
  const QMetaObject::Connection watching =
      QObject::connect(container->read(modelFilesProvider).get(), &NotifierBase::changed, [&] {
        const ReembedProgress& p = files().reembedding;
        // Lets one single moment through: the first signal with at least three chunks done. With 3
        // of 12 done the page is at the next one, hence the "chunk 4 of 12" expected below. Later
        // signals find the snapshot already taken and return.
        if (running || p.phase != ReembedProgress::Phase::embedding || p.done < 3) return;
        // The page, connected first, has redrawn for this step already.
        running = Running{text("settingsReembedText"), panel->isVisible(), cancel->isVisible(),
                          find<QProgressBar>("settingsReembedProgress")->isVisible(),
                          find<QToolButton>("settingsPickEmbedder")->isEnabled()};
        screen->grab().save(QStringLiteral(VANTRELL_SCREENSHOT_DIR) + "/settings-reembedding.png");
        // Clicked from inside the notification, while chunks are still left to do; waiting until
        // the test resumes could come too late for a short run. The snapshot was set before the
        // click, so a change signalled during it goes no further than the guard above.
        QTest::mouseClick(cancel, Qt::LeftButton);
      });
  pickEmbedder(VANTRELL_TINY_EMBED_768_PATH);
  ASSERT_NE(wipeQuestion(), nullptr);
  // pickEmbedder() returned as soon as the question was up, so nothing has been embedded so far.
  // This answer starts the run, and the handler connected above calls it off.
  QTest::mouseClick(wipeQuestion()->findChild<QPushButton*>("dialogAlternative"), Qt::LeftButton);
  ASSERT_TRUE(reembedded(ReembedProgress::Phase::cancelled));
  // The handler refers to local variables of this test and would grab the page again, so it is
  // taken off before the rest of the checks go on.
  QObject::disconnect(watching);

  ASSERT_TRUE(running.has_value());
  EXPECT_EQ(running->text, "Re-embedding chunk 4 of 12 ...");
  EXPECT_TRUE(running->panelShown);
  EXPECT_TRUE(running->cancelShown);
  EXPECT_TRUE(running->barShown);
  EXPECT_FALSE(running->pickEnabled) << "no other pick meanwhile";

  EXPECT_EQ(text("settingsReembedText"),
            "Re-embedding cancelled: the knowledge base keeps its vectors and the earlier model.");
  EXPECT_FALSE(cancel->isVisible());
  EXPECT_TRUE(find<QToolButton>("settingsPickEmbedder")->isEnabled());
  EXPECT_EQ(settings()->state().embeddingModelPath, VANTRELL_TINY_EMBED_PATH);
  EXPECT_EQ(text("settingsEmbedderFile"), "tiny-embed.gguf");
  const QList<DocumentChunk> after = allChunks();
  ASSERT_EQ(after.size(), before.size());
  for (qsizetype i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].embedding, before[i].embedding);
  // Some chunks had already been through the 768 model when the run was called off. The store must
  // still report 384, the length that fits the vectors it kept and the model that stays in use.
  EXPECT_EQ(awaitTask(store()->vectorDimension()), 384);
  grab("settings-reembed-cancelled.png");
}

// A model of the wrong kind is refused in either row, with a sentence that says why.
TEST_F(SettingsScreenTest, AModelOfTheWrongKindIsRefusedInEitherRow) {
  prefs->setString("modelPath", VANTRELL_TINY_LLAMA_PATH);
  prefs->setString("embeddingModelPath", VANTRELL_TINY_EMBED_PATH);
  open();
  addCollection("Manuals");
  // Both files are sound models here, so the refusal can only come from their kind. The helper has
  // waited for the check to end, which is why the sentence can be read at once and no question is
  // expected.
  pickEmbedder(VANTRELL_TINY_LLAMA_PATH);
  EXPECT_EQ(wipeQuestion(), nullptr);
  EXPECT_EQ(text("settingsEmbedderStatus"),
            "tiny-llama.gguf was not taken: Exception: tiny-llama.gguf is a text-generation model, not an embedding "
            "model.");
  EXPECT_EQ(settings()->state().embeddingModelPath, VANTRELL_TINY_EMBED_PATH);
  EXPECT_EQ(collections(), 1);

  dialogs->answers = {{VANTRELL_TINY_EMBED_PATH}};
  QTest::mouseClick(find<QToolButton>("settingsPickModel"), Qt::LeftButton);
  // The refusal starts out empty in this row, so one that is filled belongs to this pick.
  ASSERT_TRUE(test::waitUntil([&] { return !files().languageModel.refusal.isEmpty() && settled(); }));
  EXPECT_EQ(text("settingsModelStatus"),
            "tiny-embed.gguf was not taken: Exception: tiny-embed.gguf is an embedding model, not a text-generation "
            "model.");
  EXPECT_EQ(settings()->state().modelPath, VANTRELL_TINY_LLAMA_PATH);
  grab("settings-wrong-kind.png");
}

TEST_F(SettingsScreenTest, TheFirstEmbedderIsTakenWithoutAskingAndClearsTheKnowledgeBase) {
  // No embedding model is set in this test. That is what sets it apart from a change of model:
  // there is no earlier one to keep, so the pick goes through without a question even though a
  // collection exists.
  open();
  addCollection("Made before any embedder");
  dialogs->answers = {{VANTRELL_TINY_EMBED_PATH}};
  QTest::mouseClick(find<QToolButton>("settingsPickEmbedder"), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return settings()->state().embeddingModelPath == VANTRELL_TINY_EMBED_PATH; }));
  EXPECT_EQ(wipeQuestion(), nullptr);
  // The path may be set before the emptying is done, so the count is polled and not read once.
  ASSERT_TRUE(test::waitUntil([&] { return collections() == 0; }));
  EXPECT_EQ(text("settingsEmbedderFile"), "tiny-embed.gguf");
}

TEST_F(SettingsScreenTest, EveryControlHasANameAndTabReachesItInOrder) {
  prefs->setString("modelPath", VANTRELL_TINY_LLAMA_PATH);
  prefs->setString("embeddingModelPath", VANTRELL_TINY_EMBED_PATH);
  open();
  ASSERT_TRUE(test::waitUntil([&] { return settled(); }));
  grab("settings.png");

  // The order in which Tab must visit the page while both models run on this computer. The server
  // fields are hidden then and are left out; a new visible control has to be added here at its
  // place.
  const QStringList order = {"settingsLlmEngine",     "settingsPickModel",   "settingsPromptFormat",
                             "settingsContextWindow", "settingsTemperature", "settingsRepeatPenalty",
                             "settingsTopK",          "settingsTopP",        "settingsEmbedEngine",
                             "settingsPickEmbedder",  "settingsDimension",   "settingsSearchMode",
                             "settingsLanguage",      "settingsRunsKept",    "settingsRunValuesMb"};
  QWidget* first = find<QWidget>(order.first());
  first->setFocus(Qt::TabFocusReason);
  QStringList reached;
  // Tab is sent to whatever has the focus, never to a widget looked up by name, so the list
  // records the true path. A control that is skipped or visited out of turn shows up as a
  // difference between the two lists.
  for (int i = 0; i < order.size(); ++i) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    reached << focused->objectName();
    EXPECT_FALSE(focused->accessibleName().isEmpty()) << focused->objectName().toStdString();
    QTest::keyClick(focused, Qt::Key_Tab);
  }
  EXPECT_EQ(reached, order);
}

// The recorded-runs bounds start at their defaults, are stored when a typed
// value is left, and come back after a restart.
TEST_F(SettingsScreenTest, TheRecordedRunsBoundsAreShownAndStored) {
  open();
  auto* kept = find<QSpinBox>("settingsRunsKept");
  auto* values = find<QSpinBox>("settingsRunValuesMb");
  EXPECT_EQ(kept->value(), 200);
  EXPECT_EQ(values->value(), 500);
  EXPECT_EQ(kept->accessibleName(), "Runs kept per workflow");
  EXPECT_EQ(values->accessibleName(), "Recorded values (MB)");
  EXPECT_EQ(kept->minimum(), 1) << "keeping no run at all is not offered";

  // Replaces the old number by selecting it first; otherwise the digits would be added to the 200
  // that stands there. The Tab at the end leaves the box, and leaving is what stores the value, so
  // a half-typed 3 on the way to 35 is not what counts.
  const auto type = [&](QSpinBox* box, const QString& typed) {
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, typed);
    QTest::keyClick(box, Qt::Key_Tab);
  };
  type(kept, "35");
  EXPECT_EQ(settings()->state().runsKeptPerWorkflow, 35);
  EXPECT_EQ(settings()->state().runValuesMegabytes, 500) << "the other bound is left as it was";
  EXPECT_EQ(prefs->getInt("runsKeptPerWorkflow"), 35);
  type(values, "64");
  EXPECT_EQ(settings()->state().runValuesMegabytes, 64);
  // Checked in both directions: storing one bound must carry the other along unchanged, first the
  // default 500 and now the 35 typed before.
  EXPECT_EQ(settings()->state().runsKeptPerWorkflow, 35);
  EXPECT_EQ(prefs->getInt("runValuesMegabytes"), 64);
  auto* scroll = find<QScrollArea>("settingsScroll");
  // These boxes come last on the page, so it is scrolled to its end before the picture is taken.
  scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  grab("settings-recorded-runs.png");

  restart();
  EXPECT_EQ(find<QSpinBox>("settingsRunsKept")->value(), 35);
  EXPECT_EQ(find<QSpinBox>("settingsRunValuesMb")->value(), 64);
}

// The vector dimension setting names a length; the chosen embedder decides.
// When the two differ the page says so under the setting, as soon as the
// file is checked: nobody need have loaded the model yet.
TEST_F(SettingsScreenTest, TheModelsOwnTemplateIsStoredAsFourAndAModelWithoutOneIsPointedOut) {
  // This model brings no chat template of its own. That matters only once the template is to be
  // taken from the model: the note stays hidden under CHATML, appears under the automatic entry,
  // and goes again when a model that has a template is picked.
  prefs->setString(settings_keys::modelPath, QStringLiteral(VANTRELL_TINY_PLAIN_PATH));
  open();
  auto* note = find<QLabel>("settingsPromptFormatNote");
  ASSERT_TRUE(test::waitUntil([&] { return settled(); }));
  EXPECT_FALSE(note->isVisible()) << "CHATML is what the model gets anyway";

  choose("settingsPromptFormat", "AUTO (FROM THE MODEL)");
  EXPECT_EQ(prefs->getInt("promptFormat"), 4);
  // Waits for the note together with the end of the checks, since whether the model has a template
  // is known from looking at its file.
  ASSERT_TRUE(test::waitUntil([&] { return settled() && note->isVisible(); }));
  EXPECT_EQ(note->text(), SettingsScreen::kNoOwnTemplateNote);
  grab("settings-no-own-template.png");

  // A model with a template of its own needs no note.
  dialogs->answers = {{VANTRELL_TINY_LLAMA_PATH}};
  QTest::mouseClick(find<QToolButton>("settingsPickModel"), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return settings()->state().modelPath == VANTRELL_TINY_LLAMA_PATH && settled(); }));
  EXPECT_FALSE(note->isVisible());

  restart();
  EXPECT_EQ(shown("settingsPromptFormat"), "AUTO (FROM THE MODEL)");
}

TEST_F(SettingsScreenTest, ADimensionThatIsNotTheChosenEmbeddersIsPointedOut) {
  prefs->setString(settings_keys::embeddingModelPath, QStringLiteral(VANTRELL_TINY_EMBED_768_PATH));
  open();
  auto* warning = find<QLabel>("settingsDimensionWarning");
  ASSERT_TRUE(test::waitUntil([&] { return settled(); }));
  // peek() looks without starting the provider. Null proves that the length in the warning was
  // read during the check of the file and not from a loaded embedder.
  EXPECT_EQ(container->peek(embedderProvider), nullptr) << "not loaded";
  ASSERT_TRUE(test::waitUntil([&] { return warning->isVisible(); }));
  // The model's own length is named first, then the one in the setting, which is still the default
  // 384 here. Choosing 768 makes the two agree and the warning goes.
  EXPECT_TRUE(warning->text().contains(QStringLiteral("768-dimension vectors, not 384"))) << warning->text().toStdString();
  grab("settings-dimension-warning.png");
  choose("settingsDimension", QStringLiteral("768 (e.g. Nomic-Embed)"));
  ASSERT_TRUE(test::waitUntil([&] { return !warning->isVisible(); }));
  // The loaded embedder says the same.
  ASSERT_NE(awaitTask(container->read(embedderProvider)->future()), nullptr);
  // The same mismatch as before, now with the embedder loaded, so both sources of the length have
  // to lead to the same warning.
  choose("settingsDimension", QStringLiteral("384 (e.g. BGE-Micro, MiniLM)"));
  ASSERT_TRUE(test::waitUntil([&] { return warning->isVisible(); }));
}

QString scriptedServer() { return test::scriptedInferenceBase("ok"); }

// With a server chosen for the language model: its fields, the models it
// offers in the drop-down, that it answers, the prompt template off with its
// note, and the key taken from the field and kept only encrypted.
TEST_F(SettingsScreenTest, AnInferenceServerShowsItsFieldsItsModelsAndThatItAnswers) {
  const QString server = scriptedServer();
  prefs->setString("llmEngine", "server");
  prefs->setString("llmServerUrl", server);
  prefs->setString("llmServerModel", "tiny-two");
  open();
  // The server is asked in the background after the page opens. The tick at the start of the line
  // shows that its answer has arrived, so the model list below is complete.
  ASSERT_TRUE(test::waitUntil([&] { return text("settingsLlmEngineState").startsWith("✓"); }));
  EXPECT_EQ(shown("settingsLlmEngine"), "Inference server");
  EXPECT_EQ(text("settingsLlmEngineState"), "✓ The server answers and offers 2 models.");
  EXPECT_EQ(find<QLineEdit>("settingsLlmServerUrl")->text(), server);
  auto* model = find<QComboBox>("settingsLlmServerModel");
  // The stored model is the second the server offers. Filling the list must not fall back to the
  // first entry.
  EXPECT_EQ(model->currentText(), "tiny-two");
  QStringList offered;
  for (int i = 0; i < model->count(); ++i) offered << model->itemText(i);
  EXPECT_EQ(offered, QStringList({"tiny-one", "tiny-two"}));
  EXPECT_EQ(find<QSpinBox>("settingsLlmRequestTimeout")->value(), 120);
  EXPECT_EQ(find<QSpinBox>("settingsLlmStallTimeout")->value(), 30);
  EXPECT_EQ(find<QSpinBox>("settingsLlmParallelRequests")->value(), 4);
  EXPECT_FALSE(find<QComboBox>("settingsPromptFormat")->isEnabled());
  EXPECT_TRUE(find<QLabel>("settingsServerTemplateNote")->isVisible());
  EXPECT_EQ(text("settingsServerTemplateNote"), "The server applies the model's template.");
  EXPECT_FALSE(find<QWidget>("settingsEmbedServerUrl")->isVisible()) << "the embedder stays on this computer";
  grab("settings-server.png");

  // A key typed and left: taken encrypted, the field emptied.
  auto* key = find<QLineEdit>("settingsLlmServerApiKey");
  key->setFocus();
  QTest::keyClicks(key, "sk-live-51f0c2");
  QTest::keyClick(key, Qt::Key_Tab);
  EXPECT_TRUE(settings()->state().languageEngine.sealedApiKey.startsWith("ENC:"));
  EXPECT_EQ(key->text(), "");
  // Writes the store out first, so that the search below looks at a file which already includes
  // the new key's entry.
  prefs->flush();
  EXPECT_FALSE(readAll(prefs->filePath()).contains("sk-live-51f0c2"));
  // The new key has the server asked again.
  ASSERT_TRUE(test::waitUntil([&] { return text("settingsLlmEngineState").startsWith("✓"); }));

  // The other model, picked from the list, and the parallel requests typed.
  choose("settingsLlmServerModel", "tiny-one");
  EXPECT_EQ(settings()->state().languageEngine.model, "tiny-one");
  auto* parallel = find<QSpinBox>("settingsLlmParallelRequests");
  parallel->setFocus();
  parallel->selectAll();
  QTest::keyClicks(parallel, "2");
  QTest::keyClick(parallel, Qt::Key_Tab);
  EXPECT_EQ(settings()->state().languageEngine.parallelRequests, 2);

  // The server fields are reached with Tab, in order, each with a name;
  // the template drop-down, off, and the hidden model file row are passed.
  const QStringList order = {"settingsLlmEngine",      "settingsLlmServerUrl",      "settingsLlmServerApiKey",
                             "settingsLlmServerModel", "settingsLlmServerModelsRefresh", "settingsLlmRequestTimeout",
                             "settingsLlmStallTimeout", "settingsLlmParallelRequests", "settingsContextWindow"};
  find<QWidget>(order.first())->setFocus(Qt::TabFocusReason);
  QStringList reached;
  for (int i = 0; i < order.size(); ++i) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    // the editable drop-down's focus sits in its line edit
    QWidget* control = qobject_cast<QComboBox*>(focused->parentWidget()) ? focused->parentWidget() : focused;
    // The name is taken from the drop-down, while the Tab below goes to the widget that holds the
    // focus, because that is where a real key press would arrive.
    reached << control->objectName();
    EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
    QTest::keyClick(focused, Qt::Key_Tab);
  }
  EXPECT_EQ(reached, order);

  restart();
  EXPECT_EQ(shown("settingsLlmEngine"), "Inference server");
  EXPECT_EQ(find<QComboBox>("settingsLlmServerModel")->currentText(), "tiny-one");
  EXPECT_EQ(find<QLineEdit>("settingsLlmServerApiKey")->text(), "") << "a stored key is never shown";
  EXPECT_EQ(find<QSpinBox>("settingsLlmParallelRequests")->value(), 2);
}

// Choosing a server that does not answer says so, naming it and the cause;
// "This computer" again gives the template drop-down back.
TEST_F(SettingsScreenTest, AServerThatDoesNotAnswerIsShownAndThisComputerGivesTheTemplateBack) {
  open();
  choose("settingsEmbedEngine", "Inference server");
  EXPECT_TRUE(settings()->state().embeddingEngine.useServer);
  ASSERT_TRUE(find<QWidget>("settingsEmbedServerUrl")->isVisible());
  // Uses findChild directly because null is the expected answer here, and find() would record it
  // as a failure.
  EXPECT_EQ(screen->findChild<QWidget*>("settingsEmbedParallelRequests"), nullptr) << "the language model's only";
  auto* url = find<QLineEdit>("settingsEmbedServerUrl");
  url->setFocus();
  // A loopback address with a port on which nothing is expected to listen, so the connection is
  // refused at once and the test needs neither a network nor a timeout.
  QTest::keyClicks(url, "http://127.0.0.1:1/v1");
  QTest::keyClick(url, Qt::Key_Tab);
  ASSERT_TRUE(test::waitUntil([&] { return text("settingsEmbedEngineState").startsWith("⚠️"); }));
  EXPECT_EQ(text("settingsEmbedEngineState"), "⚠️ The server refused the connection (is it running?).");
  grab("settings-server-down.png");

  choose("settingsLlmEngine", "Inference server");
  // No address has been typed for the language model yet. Choosing the server is enough to switch
  // the template off, whether or not a server can be reached.
  EXPECT_FALSE(find<QComboBox>("settingsPromptFormat")->isEnabled());
  choose("settingsLlmEngine", "This computer");
  EXPECT_FALSE(settings()->state().languageEngine.useServer);
  EXPECT_TRUE(find<QComboBox>("settingsPromptFormat")->isEnabled());
  EXPECT_FALSE(find<QLabel>("settingsServerTemplateNote")->isVisible());
  EXPECT_EQ(text("settingsLlmEngineState"), "The model file below runs inside Vantrell.");
  grab("settings-this-computer.png");
}

// A server that answers but offers no model to pick, or whose URL leads to
// something other than the API, says so at the model it would offer.
TEST_F(SettingsScreenTest, AServerWithoutAListOfModelsSaysSoAtTheModel) {
  open();
  choose("settingsLlmEngine", "Inference server");
  auto* url = find<QLineEdit>("settingsLlmServerUrl");
  auto* model = find<QComboBox>("settingsLlmServerModel");
  // script selects how the scripted server behaves; the others are the state line, the hint in the
  // empty model field and the name of the picture that go with it.
  struct Case {
    const char* script;
    QString state;
    QString placeholder;
    const char* shot;
  };
  // The first server speaks the API but has nothing to offer, so the hint asks for a name to be
  // typed. The second answers with a web page, and part of that reply is quoted to help recognise
  // a wrong address.
  const Case cases[] = {
      {"no-models", "⚠️ The server answers but lists no models: type the model's name below.",
       "the server lists none: type the name", "settings-server-no-models.png"},
      {"not-json",
       "⚠️ The server sent no list of models (is the URL the API's base, such as http://gpu-box:8080/v1?): "
       "<!DOCTYPE html><html><body>Welcome</body></html>",
       "the server's model name", "settings-server-not-the-api.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // The same field serves both rounds, so the earlier address is selected and typed over, and
    // Tab leaves the field to have the new server asked.
    url->setFocus();
    url->selectAll();
    QTest::keyClicks(url, test::scriptedInferenceBase(c.script));
    QTest::keyClick(url, Qt::Key_Tab);
    ASSERT_TRUE(test::waitUntil([&] { return text("settingsLlmEngineState").startsWith("⚠️"); }))
        << text("settingsLlmEngineState").toStdString();
    EXPECT_EQ(text("settingsLlmEngineState"), c.state);
    // Neither server gives a usable list, so the drop-down has to be empty and the hint in its
    // line edit carries the message.
    EXPECT_EQ(model->count(), 0);
    EXPECT_EQ(model->lineEdit()->placeholderText(), c.placeholder);
    grab(c.shot);
  }
}

}  // namespace
}  // namespace vantrell
