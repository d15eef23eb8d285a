// The trainer workspace's three tools on a real vector store, the scripted
// engine and the tiny embedder: what each shows, what its controls allow,
// and what they send to their notifiers.

#include "await_task.h"
#include "locked_directory.h"
#include "scripted_engine.h"
#include "scripted_file_dialogs.h"
#include "screen_rig.h"
#include "test_env.h"
#include "wait_until.h"

#include "ai/ai_providers.h"
#include "ai/gguf_embedder.h"
#include "ai/math_utils.h"
#include "core/service_container.h"
#include "knowledge/knowledge_providers.h"
#include "knowledge/vector_store.h"
#include "platform/documents_dir.h"
#include "platform/preferences_store.h"
#include "settings/onboarding_notifier.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"
#include "trainer/dataset_builder_notifier.h"
#include "trainer/instruction_template.h"
#include "trainer/playground_notifier.h"
#include "trainer/rag_tuner_notifier.h"
#include "trainer/trainer_providers.h"
#include "ui/common/bottom_notice.h"
#include "ui/common/card_list.h"
#include "ui/theme/theme.h"
#include "ui/trainer/agent_playground_screen.h"
#include "ui/trainer/dataset_builder_screen.h"
#include "ui/trainer/rag_tuner_screen.h"
#include "ui/trainer/trainer_workspace.h"

#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <cstdlib>

namespace vantrell {
namespace {

using test::awaitTask;
using test::ScriptedEngine;

// Fixture for the trainer tests: a fresh container and window with no stored knowledge. A test
// sets up its engine first if it needs one, then calls open(), then fills the store through
// collection() and document() while the screen is already showing, so the tools have to pick up
// new shelves by themselves. Widgets are looked up by object name, which makes those names part of
// what the tests depend on.
class TrainerScreenTest : public test::ScreenTest {
 protected:
  void SetUp() override {
    // Goes before prepare() so that nothing is set up on shelves left by an earlier test; several
    // tests begin by expecting the "no shelf" hint.
    test::removeKnowledgeBase();
    prepare(test::ScreenLook::fonts, false);
  }

  // Tests call this before open(). The model path makes the settings name a model, and the preset
  // puts the fixture's own engine in the container, so a test can script `reply` and read
  // `requests` on the same object the tools talk to. Without this call the playground answers that
  // no engine is loaded.
  void useScriptedEngine() {
    container.read(settingsProvider)->setModelPath(QStringLiteral("/models/scripted.gguf"));
    test::presetEngine(container, engine);
  }

  // Has to come before showTab(), which uses `workspace` unchecked. The fixed size matters too:
  // one test compares the window's width with these 1280 pixels.
  void open() {
    workspace = new TrainerWorkspace(container, &window);
    showScreen(workspace, {1280, 820});
  }
  // Changes the tab through the bar, the way a user's choice arrives, then handles pending events
  // so that a tool built by this first visit can be looked up right away.
  void showTab(int index) {
    workspace->tabBar()->setCurrentIndex(index);
    QCoreApplication::processEvents();
  }

  // The cast is not checked: the named list must have a CardListModel set on it directly, and a
  // proxy model in between would make this undefined behaviour.
  CardListModel* cards(const char* list) { return static_cast<CardListModel*>(find<QListView>(list)->model()); }
  // Reads the default display role, so this is the card's text as one string, with line breaks
  // between its parts.
  QString cardText(const char* list, int row) { return cards(list)->index(row).data().toString(); }
  // Waits for the provider's future on each call, so the helpers below can be used straight after
  // open() without waiting for the store first.
  std::shared_ptr<VectorStore> store() { return awaitTask(container.read(vectorStoreProvider)->future()); }
  // Returns the id that putCollection reports, and that is the one documents must refer to; the 0
  // in the record is not the shelf's id.
  qint64 collection(const QString& name) { return awaitTask(store()->putCollection({0, name, "", "#BB86FC"})); }
  // A document of the given chunks, each stored with the vector `vectorOf` gives it.
  void document(qint64 collectionId, const QString& name, const QStringList& texts,
                const std::function<QList<float>(const QString&)>& vectorOf) {
    QList<DocumentChunk> chunks;
    // Id and document id stay 0 and the page range stays empty, so a document made here has
    // neither pages nor a file path. A test that needs either builds its KnowledgeDocument by
    // hand.
    for (const QString& t : texts) chunks.append({0, t, vectorOf(t), 0, {}});
    awaitTask(
        store()->putDocument({0, name, QDateTime::currentDateTime(), int(texts.size()), collectionId, 0}, chunks));
  }
  // Stands in for an embedding where only the presence of chunks matters: 384 zeros with a single
  // 1, hence already of length one. The hash modulo 384 keeps the index between 0 and 383. Two
  // texts may land on the same index, so don't use it where the order of hits is checked; those
  // tests pass a real embedder instead.
  static QList<float> someVector(const QString& text) {
    QList<float> v(384, 0.0f);
    v[int(qHash(text) % 384)] = 1.0f;
    return v;
  }

  // Shared with the container by useScriptedEngine(), so changing `reply` or `holdReplies` here
  // also takes effect after the screen has opened.
  std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
  // Null until open() has run.
  TrainerWorkspace* workspace = nullptr;
};

TEST_F(TrainerScreenTest, TheThreeToolsSitOnTabsAndEachIsBuiltWhenFirstShown) {
  open();
  QTabBar* tabs = workspace->tabBar();
  ASSERT_EQ(tabs->count(), 3);
  EXPECT_EQ(tabs->tabText(0), QStringLiteral("Dataset Builder"));
  EXPECT_EQ(tabs->tabText(1), QStringLiteral("Agent Playground"));
  EXPECT_EQ(tabs->tabText(2), QStringLiteral("RAG Tuner"));
  EXPECT_NE(workspace->findChild<DatasetBuilderScreen*>(), nullptr);
  // The absent widget and the provider that was not created are checked separately: a workspace
  // could delay the widget and still create the notifier early.
  EXPECT_EQ(workspace->findChild<AgentPlaygroundScreen*>(), nullptr);
  EXPECT_FALSE(container.isCreated(playgroundProvider));
  showTab(1);
  EXPECT_NE(workspace->findChild<AgentPlaygroundScreen*>(), nullptr);
  EXPECT_TRUE(container.isCreated(playgroundProvider));

  // What a tool holds survives going to another tab and back.
  auto* prompt = find<QPlainTextEdit>("playgroundSystemPrompt");
  prompt->setPlainText(QStringLiteral("Be brief."));
  showTab(2);
  // Going away and back must show the same widget or restore its text; a tool rebuilt from its
  // defaults would lose "Be brief." here.
  showTab(1);
  EXPECT_EQ(find<QPlainTextEdit>("playgroundSystemPrompt")->toPlainText(), QStringLiteral("Be brief."));
}

TEST_F(TrainerScreenTest, DatasetBuilderRunsOverTheCollectionShowsThePairsAndExportsThem) {
  useScriptedEngine();
  // The array comes inside a Markdown code fence, so the run has to find it within the reply. All
  // chunks get the same answer, which also shows that equal pairs are kept: three chunks give
  // three pairs, not one.
  engine->reply = [](const QString&) {
    return QStringLiteral("```json\n[{\"q\": \"A?\", \"a\": \"B\"}]\n```");
  };
  open();
  auto* run = find<QPushButton>("datasetRunButton");
  // No shelf yet: the hint, and nothing to run.
  ASSERT_TRUE(test::waitUntil([&] { return find<QLabel>("datasetShelfEmpty")->isVisible(); }));
  EXPECT_EQ(find<QLabel>("datasetShelfEmpty")->text(),
            QStringLiteral("No bookshelves found. Please create a bookshelf in the Knowledge Base first."));
  EXPECT_FALSE(run->isEnabled());
  EXPECT_FALSE(find<QPushButton>("datasetExportButton")->isEnabled());

  // The shelf is added while the screen is open; the run button must become enabled without the
  // tool being opened again.
  const qint64 manuals = collection(QStringLiteral("Manuals"));
  document(manuals, QStringLiteral("pump.txt"), {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")},
           someVector);
  ASSERT_TRUE(test::waitUntil([&] { return run->isEnabled(); }));
  EXPECT_EQ(run->text(), QStringLiteral("Start Generation"));
  EXPECT_EQ(find<QLabel>("datasetStatus")->text(), QStringLiteral("Ready"));

  // Another template replaces what was typed.
  auto* instruction = find<QPlainTextEdit>("datasetInstruction");
  EXPECT_EQ(instruction->toPlainText(), InstructionTemplate::all()[0].text);
  instruction->setPlainText(QStringLiteral("my own words"));
  auto* templates = find<QComboBox>("datasetTemplate");
  templates->setCurrentIndex(1);
  // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user, so
  // the test emits it to act as one.
  emit templates->activated(1);
  EXPECT_EQ(instruction->toPlainText(), InstructionTemplate::all()[1].text);

  QTest::mouseClick(run, Qt::LeftButton);
  // The whole text is the condition, so a run that ends with another count shows up as a timeout.
  ASSERT_TRUE(test::waitUntil([&] { return find<QLabel>("datasetStatus")->text() == "Finished! 3 Pairs generated."; }));
  EXPECT_EQ(run->text(), QStringLiteral("Start Generation"));
  // One request per chunk. The next check shows that the prompt opens with the template chosen
  // last, not with the typed words it replaced.
  ASSERT_EQ(engine->requests.size(), 3);
  EXPECT_TRUE(engine->requests[0].prompt.startsWith(InstructionTemplate::all()[1].text));
  EXPECT_EQ(find<QLabel>("datasetPairCount")->text(), QStringLiteral("Generated pairs: 3"));
  ASSERT_EQ(cards("datasetPairs")->rowCount(), 3);
  EXPECT_EQ(cardText("datasetPairs", 0), QStringLiteral("Q: A?\nA: B"));
  grab("trainer-dataset.png");

  auto* exportButton = find<QPushButton>("datasetExportButton");
  ASSERT_TRUE(exportButton->isEnabled());
  QTest::mouseClick(exportButton, Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return BottomNotice::current(&window) != nullptr; }));
  BottomNotice* notice = BottomNotice::current(&window);
  EXPECT_EQ(notice->kind(), BottomNotice::Kind::success);
  ASSERT_TRUE(notice->text().startsWith(DatasetBuilderScreen::kSavedPrefix));
  // The rest of the notice after the prefix is taken as the file's path, so nothing may follow the
  // path in that text.
  QFile written(notice->text().mid(DatasetBuilderScreen::kSavedPrefix.size()));
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  // Each pair takes one line and the last one ends with a line break too: three pairs, three
  // breaks.
  EXPECT_EQ(written.readAll().count('\n'), 3);
}

TEST_F(TrainerScreenTest, ACancelShowsAtOnceAndAFailedExportSaysSo) {
  useScriptedEngine();
  // Replies now wait until release() is called, which keeps the run in its first chunk long enough
  // to look at it and cancel it.
  engine->holdReplies = true;
  open();
  const qint64 manuals = collection(QStringLiteral("Manuals"));
  document(manuals, QStringLiteral("pump.txt"), {QStringLiteral("one"), QStringLiteral("two")}, someVector);
  auto* run = find<QPushButton>("datasetRunButton");
  ASSERT_TRUE(test::waitUntil([&] { return run->isEnabled(); }));
  QTest::mouseClick(run, Qt::LeftButton);
  // Once the first request is held, the run is certainly under way and the status can be checked
  // without a race.
  ASSERT_TRUE(test::waitUntil([&] { return engine->heldCount() == 1; }));
  EXPECT_EQ(run->text(), QStringLiteral("Cancel"));
  EXPECT_EQ(find<QLabel>("datasetStatus")->text(), QStringLiteral("Processing Chunk 1 of 2..."));
  EXPECT_TRUE(find<QWidget>("datasetProgress")->isVisible());
  QTest::mouseClick(run, Qt::LeftButton);
  // Checked without waiting, while the engine still holds its reply: the cancel must show at once
  // and not when the model is done.
  EXPECT_EQ(find<QLabel>("datasetStatus")->text(), QStringLiteral("Cancelled."));
  // The reply that was already under way still counts. It brings one pair, and the status moves
  // from "Cancelled." to the finished text.
  engine->release(0, QStringLiteral("[{\"q\": \"Q1\", \"a\": \"A1\"}]"));
  ASSERT_TRUE(test::waitUntil([&] { return find<QLabel>("datasetStatus")->text() == "Finished! 1 Pairs generated."; }));
  // The count stays at 1 after the release, so it includes requests already answered; asking for
  // the second chunk would have made it 2.
  EXPECT_EQ(engine->heldCount(), 1) << "the second chunk was never asked";

  // The documents folder refuses the file: the user is told, the pairs stay.
  test::LockedDirectory locked(documentsDir());
  // Leaves only the export part undone: the cancel checks above have already run, and a failure
  // among them still fails the test.
  if (!locked.locked()) GTEST_SKIP() << "this file system cannot lock a folder";
  QTest::mouseClick(find<QPushButton>("datasetExportButton"), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return BottomNotice::current(&window) != nullptr; }));
  EXPECT_EQ(BottomNotice::current(&window)->kind(), BottomNotice::Kind::error);
  EXPECT_TRUE(BottomNotice::current(&window)->text().startsWith(DatasetBuilderScreen::kExportFailedPrefix));
  EXPECT_EQ(cards("datasetPairs")->rowCount(), 1);
}

// The model answered, but not with a JSON array: the status says so instead
// of a bare "0 Pairs".
TEST_F(TrainerScreenTest, ARunWithoutPairsSaysWhy) {
  useScriptedEngine();
  engine->reply = [](const QString&) { return QStringLiteral("Sure! Here are three questions about pumps."); };
  open();
  const qint64 manuals = collection(QStringLiteral("Manuals"));
  document(manuals, QStringLiteral("pump.txt"), {QStringLiteral("one"), QStringLiteral("two")}, someVector);
  auto* run = find<QPushButton>("datasetRunButton");
  ASSERT_TRUE(test::waitUntil([&] { return run->isEnabled(); }));
  QTest::mouseClick(run, Qt::LeftButton);
  auto* status = find<QLabel>("datasetStatus");
  // Waits for the beginning only, so a wrong ending is reported by the comparison below with its
  // actual text and not as a timeout.
  ASSERT_TRUE(test::waitUntil([&] { return status->text().startsWith("Finished!"); }));
  EXPECT_EQ(status->text(), QStringLiteral("Finished! 0 Pairs generated. 2 of 2 replies held no usable JSON array."));
  EXPECT_LE(window.width(), 1280) << "the status wraps, it does not widen the window";
  // A wrapped label needs more height than a single line; if the layout gave it less than
  // heightForWidth() asks for, the last line would be cut off.
  EXPECT_GE(status->height(), status->heightForWidth(status->width()));
  grab("trainer-dataset-no-pairs.png");
}

TEST_F(TrainerScreenTest, PlaygroundCountsTokensAsTypedAndHoldsAThrowAwayConversation) {
  useScriptedEngine();
  engine->reply = [](const QString&) { return QStringLiteral("Hi! How can I help?"); };
  open();
  showTab(1);
  auto* badge = find<QLabel>("playgroundTokenBadge");
  EXPECT_EQ(badge->text(), QStringLiteral("~ 16 Tokens"));  // the 64 characters of the first prompt
  auto* prompt = find<QPlainTextEdit>("playgroundSystemPrompt");
  // The typed letters have to be added at the end of the first prompt: 64 + 4 = 68 characters, and
  // 68 / 4 = 17 tokens. All lengths in this test divide by four, so it does not settle how a
  // remainder is rounded.
  prompt->moveCursor(QTextCursor::End);
  prompt->setFocus();
  QTest::keyClicks(prompt, QStringLiteral("abcd"));
  EXPECT_EQ(badge->text(), QStringLiteral("~ 17 Tokens"));  // every keystroke counts
  QTest::keyClick(prompt, Qt::Key_Backspace);
  QTest::keyClick(prompt, Qt::Key_Backspace);
  QTest::keyClick(prompt, Qt::Key_Backspace);
  QTest::keyClick(prompt, Qt::Key_Backspace);
  EXPECT_EQ(badge->text(), QStringLiteral("~ 16 Tokens"));

  auto* input = find<QLineEdit>("playgroundInput");
  EXPECT_EQ(input->placeholderText(), QStringLiteral("Test the Agent ..."));
  EXPECT_TRUE(find<QLabel>("playgroundEmpty")->isVisible());
  // Spaces only: nothing is sent, the field is cleared by the button.
  input->setText(QStringLiteral("   "));
  // The field is emptied although nothing is sent, so an empty field alone is no proof of a
  // message; the engine's request list is what shows it.
  QTest::mouseClick(find<QToolButton>("playgroundSendButton"), Qt::LeftButton);
  EXPECT_TRUE(input->text().isEmpty());
  EXPECT_TRUE(engine->requests.isEmpty());

  auto* temperature = find<QSlider>("playgroundTemperature");
  // The slider counts in tenths: 12 reaches the engine as 1.2.
  temperature->setValue(12);
  auto* topP = find<QSlider>("playgroundTopP");
  // This slider is offset by one step: position 4 arrives as 0.5, not 0.4.
  topP->setValue(4);
  QTest::keyClicks(input, QStringLiteral("Hello"));
  QTest::keyClick(input, Qt::Key_Return);
  // Two rows are the user's message and the agent's answer, placed right and left as checked
  // below.
  ASSERT_TRUE(test::waitUntil([&] { return cards("playgroundMessages")->rowCount() == 2; }));
  ASSERT_EQ(engine->requests.size(), 1);
  EXPECT_DOUBLE_EQ(engine->requests[0].temperature, 1.2);
  EXPECT_DOUBLE_EQ(engine->requests[0].topP, 0.5);
  EXPECT_EQ(cards("playgroundMessages")->card(0).side, Card::Side::right);
  EXPECT_EQ(cards("playgroundMessages")->card(1).side, Card::Side::left);
  EXPECT_EQ(badge->text(), QStringLiteral("~ 22 Tokens"));  // (64 + 5 + 19) / 4
  EXPECT_TRUE(input->isEnabled());
  grab("trainer-playground.png");

  // Reset drops the conversation but keeps the set-up: the badge returns to the 16 tokens of the
  // system prompt alone, and both sliders stay where they were.
  QTest::mouseClick(find<QPushButton>("playgroundResetButton"), Qt::LeftButton);
  EXPECT_EQ(cards("playgroundMessages")->rowCount(), 0);
  EXPECT_TRUE(find<QLabel>("playgroundEmpty")->isVisible());
  EXPECT_EQ(badge->text(), QStringLiteral("~ 16 Tokens"));
  EXPECT_EQ(temperature->value(), 12);
  EXPECT_EQ(topP->value(), 4);
}

// The token badge: 4 pixels above and below its text, 10 beside it, inside
// a 1-pixel line with rounded corners (12, or half the height when lower),
// on the deep purple accent at 20 %.
TEST_F(TrainerScreenTest, TheTokenBadgeIsPaddedTenByFourWithRoundedCorners) {
  useScriptedEngine();
  open();
  showTab(1);
  auto* badge = find<QLabel>("playgroundTokenBadge");
  ASSERT_NE(badge, nullptr);
  const QFontMetrics metrics(badge->font());
  // The font's line height plus 10: padding of 4 and a line of 1, each above and below. A font 16
  // pixels high gives 26.
  EXPECT_EQ(badge->sizeHint().height(), metrics.height() + 2 * 4 + 2 * 1);
  EXPECT_EQ(badge->contentsRect().top(), 1 + 4);
  EXPECT_EQ(badge->contentsRect().left(), 1 + 10);
  // The checks below read device pixels, so their coordinates and counts hold for a device pixel
  // ratio of 1.
  const QImage image = badge->grab().toImage();
  // The corner is cut: the top left pixel is not the line's.
  const QColor corner = image.pixelColor(0, 0);
  EXPECT_FALSE(corner.red() == 0x7C && corner.green() == 0x4D && corner.blue() == 0xFF)
      << corner.name(QColor::HexArgb).toStdString();
  // Counts the pixels in the top left 8 by 8 block that look like the corner pixel, within 5 steps
  // per channel. A corner of radius r cuts away about 0.215 × r² pixels, so a radius of 8 would
  // give only about 14 and fail the limit of 18.
  int outside = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - corner.red()) < 6 && std::abs(c.green() - corner.green()) < 6 &&
          std::abs(c.blue() - corner.blue()) < 6)
        ++outside;
    }
  EXPECT_GT(outside, 18) << "a radius of about 11 or 12 cuts about 23 to 27 pixels of the corner";
  // Inside: the accent over the panel, a purple, not another hue.
  const QColor ground = image.pixelColor(image.width() / 2, 2);
  EXPECT_GT(ground.blue(), ground.green() + 20) << ground.name(QColor::HexArgb).toStdString();
  EXPECT_GT(ground.red(), ground.green()) << ground.name(QColor::HexArgb).toStdString();
  badge->grab().save(QStringLiteral(VANTRELL_SCREENSHOT_DIR "/playground-token-badge.png"));
}

// No useScriptedEngine() here, so no model is set. The message must still get an answer in the
// conversation: row 0 is the user's text, row 1 the notice in the agent's place.
TEST_F(TrainerScreenTest, PlaygroundWithoutAModelAnswersThatTheEngineIsNotLoaded) {
  open();
  showTab(1);
  auto* input = find<QLineEdit>("playgroundInput");
  QTest::keyClicks(input, QStringLiteral("Hello"));
  QTest::keyClick(input, Qt::Key_Return);
  ASSERT_TRUE(test::waitUntil([&] { return cards("playgroundMessages")->rowCount() == 2; }));
  EXPECT_EQ(cardText("playgroundMessages", 1), QStringLiteral("Agent: System: AI Engine not loaded."));
}

TEST_F(TrainerScreenTest, RagTunerShowsTheChosenCollectionsHitsWithDistanceAndSize) {
  open();
  showTab(2);
  auto* query = find<QLineEdit>("ragQuery");
  EXPECT_EQ(query->placeholderText(), QStringLiteral("Enter test search term..."));
  ASSERT_TRUE(test::waitUntil([&] { return find<QLabel>("ragShelfEmpty")->isVisible(); }));
  EXPECT_EQ(find<QLabel>("ragShelfEmpty")->text(), QStringLiteral("No bookshelf available."));
  // Without a shelf a search does nothing.
  QTest::keyClicks(query, QStringLiteral("pump"));
  QTest::keyClick(query, Qt::Key_Return);
  // The empty hint must still be showing after the Return key, and neither an error nor a result
  // list takes its place.
  EXPECT_TRUE(find<QLabel>("ragEmpty")->isVisible());

  // A shelf, but no embedder: the error in red.
  const qint64 manuals = collection(QStringLiteral("Manuals"));
  ASSERT_TRUE(test::waitUntil([&] { return find<QComboBox>("ragShelfCombo")->isVisible(); }));
  // The field still holds "pump" from before, and the search button further down uses that same
  // text.
  QTest::keyClick(query, Qt::Key_Return);
  ASSERT_TRUE(test::waitUntil([&] { return find<QLabel>("ragError")->isVisible(); }));
  EXPECT_EQ(find<QLabel>("ragError")->text(),
            QStringLiteral("Error while searching: Exception: Embedder or Datebase not loaded."));

  // Set after the failed search, so the same open screen has to recover and find the embedder on
  // its next search.
  container.read(settingsProvider)->setEmbeddingModelPath(QStringLiteral(VANTRELL_TINY_EMBED_PATH));
  auto embedder = awaitTask(container.read(embedderProvider)->future());
  // Stored chunks use the same model as the container's embedder and are scaled to length one, so
  // their distances to a query depend on direction and not on length. The lambda holds `embedder`
  // by reference and must not outlive it.
  auto embed = [&](const QString& text) { return normalizeVector(awaitTask(embedder->generateEmbedding(text))); };
  document(manuals, QStringLiteral("pump.txt"),
           {QStringLiteral("pump"), QStringLiteral("The pump needs new valves every year."),
            QStringLiteral("Unrelated text about gardens.")},
           embed);
  // A decoy: "pump pump" would be a close hit for the query, so the check that each result comes
  // from pump.txt shows that the search stays within the selected shelf.
  const qint64 other = collection(QStringLiteral("Other"));
  document(other, QStringLiteral("else.txt"), {QStringLiteral("pump pump")}, embed);
  ASSERT_TRUE(test::waitUntil([&] { return find<QComboBox>("ragShelfCombo")->count() == 2; }));

  // The slider starts counting at zero: position 1 means two chunks, position 4 means five.
  find<QSlider>("ragTopK")->setValue(1);  // two chunks
  EXPECT_EQ(find<QLabel>("ragTopKValue")->text(), QStringLiteral("2"));
  QTest::mouseClick(find<QToolButton>("ragSearchButton"), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return find<QListView>("ragResults")->isVisible(); }));
  auto tuner = container.read(ragTunerProvider);
  const QList<RagSearchResult> results = tuner->state().results;
  ASSERT_EQ(results.size(), 2);
  // The query and this chunk are the same text and so have the same vector, which puts their
  // distance at about zero.
  EXPECT_EQ(results[0].text, QStringLiteral("pump"));  // the exact text is nearest
  for (const RagSearchResult& r : results) EXPECT_EQ(r.documentName, QStringLiteral("pump.txt"));
  EXPECT_EQ(find<QLabel>("ragOverall")->text(),
            QStringLiteral("Overall Context: ~") + QString::number(results[0].tokenCount + results[1].tokenCount) +
                QStringLiteral(" Tokens"));
  EXPECT_TRUE(cardText("ragResults", 0).contains(QStringLiteral("Distanz: ")));
  // Found by both searches, each with its rank; the card says so.
  EXPECT_EQ(results[0].meaningRank, 1);
  // The exact keyword rank is left open; any rank above 0 means that the keyword search found the
  // chunk as well.
  EXPECT_GT(results[0].keywordRank, 0);
  EXPECT_TRUE(cardText("ragResults", 0).contains(QStringLiteral("Found by both: meaning #1, keywords #")))
      << cardText("ragResults", 0).toStdString();
  grab("trainer-tuner.png");

  // The slider alone searches nothing again.
  find<QSlider>("ragTopK")->setValue(4);
  // Gives an unwanted search time to finish. The shelf has three chunks, so a new search for five
  // would change the two results still expected below.
  test::letTimePass(50);
  EXPECT_EQ(tuner->state().results.size(), 2);
  EXPECT_EQ(tuner->state().topK, 5);
}

// A PDF's hits name their page; a click on a hit opens its document, and one
// that cannot be opened says why (nothing is launched for these).
TEST_F(TrainerScreenTest, RagTunerNamesPagesAndAHitWithoutItsFileSaysWhy) {
  open();
  showTab(2);
  container.read(settingsProvider)->setEmbeddingModelPath(QStringLiteral(VANTRELL_TINY_EMBED_PATH));
  auto embedder = awaitTask(container.read(embedderProvider)->future());
  auto embed = [&](const QString& text) { return normalizeVector(awaitTask(embedder->generateEmbedding(text))); };
  const qint64 manuals = collection(QStringLiteral("Manuals"));
  const QString pump = QStringLiteral("The pump needs new valves every year.");
  const QString valves = QStringLiteral("Valves come in three sizes, listed in the table below.");
  // Built by hand because document() can set neither a file path nor pages. The path points into a
  // fresh folder where no such file is created, so opening it has to fail.
  KnowledgeDocument moved{0, QStringLiteral("report.pdf"), QDateTime::currentDateTime(), 2, manuals, 0};
  moved.filePath = test::freshDir("gone") + QStringLiteral("/report.pdf");
  QList<DocumentChunk> chunks{{0, pump, embed(pump), 0, {}}, {0, valves, embed(valves), 0, {}}};
  // A range of one page must read "p. 12", and one of several pages "pp. 3–4".
  chunks[0].pages = PageRange{12, 12};
  chunks[1].pages = PageRange{3, 4};
  awaitTask(store()->putDocument(moved, chunks));
  // Goes through document(), so it has no path and no pages: its citation is the bare name, and a
  // click on it gives the other of the two messages.
  document(manuals, QStringLiteral("old.pdf"), {QStringLiteral("Old pump notes without pages.")}, embed);
  ASSERT_TRUE(test::waitUntil([&] { return find<QComboBox>("ragShelfCombo")->count() == 1; }));

  // Position 2 asks for three chunks, as many as the shelf holds, so all of them are hits however
  // they rank.
  find<QSlider>("ragTopK")->setValue(2);
  QTest::keyClicks(find<QLineEdit>("ragQuery"), QStringLiteral("pump valves"));
  QTest::mouseClick(find<QToolButton>("ragSearchButton"), Qt::LeftButton);
  auto* list = find<QListView>("ragResults");
  ASSERT_TRUE(test::waitUntil([&] { return list->isVisible(); }));
  const QList<RagSearchResult> results = container.read(ragTunerProvider)->state().results;
  ASSERT_EQ(results.size(), 3);
  QStringList citations;
  for (const RagSearchResult& r : results) citations << r.citation;
  // The ranking is not the point here, so the citations are sorted to compare them without
  // depending on it.
  citations.sort();
  EXPECT_EQ(citations, (QStringList{"old.pdf", "report.pdf, p. 12", "report.pdf, pp. 3–4"}));
  for (int row = 0; row < 3; ++row)
    EXPECT_TRUE(cardText("ragResults", row).startsWith(results[row].citation + QStringLiteral(", ")));
  grab("trainer-tuner-pages.png");

  // One notice per window: a later one replaces the text of the earlier.
  const auto clickShows = [&](const QString& citation, const QString& expected) {
    int row = 0;
    while (row < results.size() && results[row].citation != citation) ++row;
    // Without this, a missing citation would lead to a click at an invalid index and a misleading
    // timeout.
    if (row == results.size()) return false;
    // visualRect() is in the viewport's coordinates, so the click goes to the viewport and not to
    // the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(cards("ragResults")->index(row)).center());
    return test::waitUntil([&] {
      BottomNotice* notice = BottomNotice::current(list);
      return notice && notice->isVisible() && notice->text() == expected;
    });
  };
  EXPECT_TRUE(clickShows(QStringLiteral("old.pdf"), QStringLiteral("This document was imported before its location was "
                                                                   "kept; import it again to open it.")));
  EXPECT_TRUE(clickShows(QStringLiteral("report.pdf, p. 12"),
                         QStringLiteral("The document is no longer at ") + moved.filePath + QStringLiteral(".")));
}

// Needs no fixture, since the functions are static and work on plain values. The cases pin the
// border: 0.499 is green and exactly 0.5 is already orange. NaN compares false with any number, so
// it is orange only as long as green is the branch that asks "below 0.5".
TEST(RagTunerLookTest, DistanceIsGreenBelowAHalfAndOrangeOtherwise) {
  const struct {
    double distance;
    QColor color;
    const char* text;
  } cases[] = {{0.499, Theme::greenAccent, "Distanz: 0.499"},
               {0.5, Theme::orangeAccent, "Distanz: 0.500"},
               {1.2, Theme::orangeAccent, "Distanz: 1.200"},
               {std::numeric_limits<double>::quiet_NaN(), Theme::orangeAccent, "Distanz: nan"}};
  for (const auto& c : cases) {
    EXPECT_EQ(RagTunerScreen::distanceColor(c.distance), c.color) << c.distance;
    EXPECT_EQ(RagTunerScreen::distanceText(c.distance), QString::fromLatin1(c.text)) << c.distance;
  }
  // The token counts are added up, 3 + 2 = 5; the distances play no part.
  EXPECT_EQ(RagTunerScreen::overallText({{"a", 0.1, "d", 3}, {"b", 0.2, "d", 2}}),
            QStringLiteral("Overall Context: ~5 Tokens"));
}

TEST_F(TrainerScreenTest, EveryControlHasANameAndTakesTabFocus) {
  open();
  for (int tab = 0; tab < 3; ++tab) {
    // Must come before tool(tab) is searched, because a tool is built only when its tab is first
    // shown.
    showTab(tab);
    QWidget* tool = workspace->tool(tab);
    // The search is recursive and also returns widgets that Qt creates inside its own controls,
    // hence the exceptions below.
    for (QWidget* w : tool->findChildren<QWidget*>()) {
      const bool interactive = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                               qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QSlider*>(w) ||
                               qobject_cast<QComboBox*>(w) || qobject_cast<QListView*>(w);
      if (!interactive || w->inherits("QComboBoxPrivateContainer")) continue;
      // The list in a combo box's popup belongs to Qt and sits in this private container, so it
      // has no name of the tool's own; the combo box itself is still checked.
      if (w->parent() && w->parent()->inherits("QComboBoxPrivateContainer")) continue;
      EXPECT_FALSE(w->objectName().isEmpty()) << tab << " " << w->metaObject()->className();
      EXPECT_FALSE(w->accessibleName().isEmpty()) << tab << " " << qPrintable(w->objectName());
      // Tests the bit and not the whole value, because StrongFocus and WheelFocus include
      // TabFocus. A control with ClickFocus alone fails.
      EXPECT_TRUE(w->focusPolicy() & Qt::TabFocus) << tab << " " << qPrintable(w->objectName());
    }
  }
  // The tab bar is none of the kinds picked out in the loop, so it is checked by itself; without
  // tab focus the tools could not be reached from the keyboard this way.
  EXPECT_TRUE(workspace->tabBar()->focusPolicy() & Qt::TabFocus);
}

}  // namespace
}  // namespace vantrell
