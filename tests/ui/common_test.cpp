/*
 * Checks the shared widgets and helpers of the user interface by driving real Qt objects: bottom
 * notices, file dialogs, the card list model, theme colours, the state pane, round buttons, the
 * collection chooser and hex colour parsing. Each test builds its own widgets, or gets them from a
 * fixture, and compares what a user or a screen reader would meet with fixed expectations. Results
 * that arrive through the event loop are awaited with awaitTask or waitUntil before they are
 * checked, so the order of post, wait and check matters. The chooser tests also share the store on
 * disk, which their fixture empties before each one.
 */
#include "await_task.h"
#include "screen_rig.h"
#include "test_env.h"
#include "wait_until.h"

#include "core/service_container.h"
#include "knowledge/knowledge_controller.h"
#include "knowledge/knowledge_providers.h"
#include "knowledge/vector_store.h"
#include "platform/desktop/qt_file_dialogs.h"
#include "ui/common/collection_chooser.h"
#include "ui/common/bottom_notice.h"
#include "ui/common/busy_spinner.h"
#include "ui/common/card_list.h"
#include "ui/common/round_icon_button.h"
#include "ui/common/state_pane.h"
#include "ui/theme/icons.h"
#include "ui/theme/color_from_hex.h"
#include "ui/theme/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

namespace vantrell {
namespace {

using test::awaitTask;

// Direct children only: a notice counts if the window itself is its parent, so one wrongly
// parented to an inner widget such as screen would be missed and the count would be off.
QList<BottomNotice*> noticesOf(QWidget& window) {
  return window.findChildren<BottomNotice*>(QString(), Qt::FindDirectChildrenOnly);
}

TEST(BottomNoticeTest, SitsAtTheBottomOfTheWindowReplacesTheShownOneAndGoesByItself) {
  test::prepareScreens(test::ScreenLook::fonts);
  QWidget window;  // on the theme's background, as a screen shows it
  window.setAutoFillBackground(true);
  QPalette dark = window.palette();
  dark.setColor(QPalette::Window, Theme::background);
  window.setPalette(dark);
  window.resize(800, 600);
  auto* screen = new QWidget(&window);  // any widget of the window finds its notice
  window.show();

  // A minute is far longer than the checks below take, so the first notice can't time out by
  // itself before the second one replaces it.
  BottomNotice* first = BottomNotice::post(screen, QStringLiteral("Workflow importiert!"),
                                           {.kind = BottomNotice::Kind::success, .durationMs = 60000});
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->parentWidget(), &window);
  EXPECT_TRUE(first->isVisible());
  // QRect::bottom() is top + height - 1, so a bar flush with the edge of the 600 high window ends
  // at row 599.
  EXPECT_EQ(first->geometry().bottom(), window.height() - 1);
  EXPECT_EQ(first->width(), window.width());
  // A screen reader reads the message itself, not a fixed word.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(first)->text(QAccessible::Name), QStringLiteral("Workflow importiert!"));
  ASSERT_TRUE(window.grab().save(VANTRELL_SCREENSHOT_DIR "/notice-bar.png"));

  // Posted on the window itself this time and without a kind. The same object must come back with
  // its text, accessible name, kind and placing all taken from the new call; nothing may linger
  // from the success bar.
  BottomNotice* second = BottomNotice::post(&window, QStringLiteral("Log copied to clipboard!"),
                                            {.durationMs = 100, .floating = true});
  EXPECT_EQ(second, first);
  EXPECT_EQ(noticesOf(window).size(), 1);
  EXPECT_EQ(second->text(), QStringLiteral("Log copied to clipboard!"));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(second)->text(QAccessible::Name),
            QStringLiteral("Log copied to clipboard!"));
  EXPECT_EQ(second->kind(), BottomNotice::Kind::plain);
  // Floating: inset from the edges, and it follows the window's size.
  EXPECT_LT(second->geometry().bottom(), window.height() - 1);
  EXPECT_LT(second->width(), window.width());
  window.resize(1000, 700);
  // Equal gaps on both sides: in a window 1000 wide, a left edge at 100 needs a right edge at 899,
  // because right() is inclusive as well.
  EXPECT_EQ(second->geometry().left(), window.width() - 1 - second->geometry().right());  // centred
  EXPECT_LT(second->geometry().bottom(), 700);
  // Together with the line before, this puts the notice within the lowest 100 rows of the 700 high
  // window. One still placed for the old height of 600 would start above row 600 and fail.
  EXPECT_GT(second->geometry().top(), 600);
  ASSERT_TRUE(window.grab().save(VANTRELL_SCREENSHOT_DIR "/notice-floating.png"));

  // Polling reads the notice after its 100 ms are over, so the test relies on it being hidden then
  // and not deleted.
  EXPECT_TRUE(test::waitUntil([&] { return !second->isVisible(); }));
  EXPECT_EQ(BottomNotice::post(nullptr, QStringLiteral("nobody")), nullptr);
}

// Answers the next file dialog that opens on window: chooses the path, or cancels.
void answerNextDialog(QWidget& window, std::optional<QString> path) {
  // Call this before starting the dialog: the timer fires only once the event loop runs, which
  // happens while the caller awaits the dialog's task. The path is captured by value because the
  // function has returned by then. With window as context, the callback is dropped if the window
  // goes first.
  QTimer::singleShot(0, &window, [&window, path] {
    QFileDialog* dialog = nullptr;
    const bool shown = test::waitUntil([&] {
      // Searches all descendants, so the dialog must have the window among its ancestors. Being
      // found is not enough; it is answered only once visible.
      dialog = window.findChild<QFileDialog*>();
      return dialog && dialog->isVisible();
    });
    if (!shown) return;
    if (!path) {
      dialog->reject();
      return;
    }
    dialog->selectFile(*path);
    // QFileDialog::accept() is protected, so it is called by name through the meta-object, where
    // it is still a slot.
    QMetaObject::invokeMethod(dialog, "accept");  // as the dialog's own button does
  });
}

TEST(QtFileDialogsTest, AnswerWhatTheUserChoseAndNothingWhenCancelled) {
  QWidget window;
  window.show();
  auto dialogs = std::make_shared<QtFileDialogs>(&window);
  const QString dir = test::freshDir(QStringLiteral("dialogs"));
  const QString target = dir + QStringLiteral("/export.json");

  // Saving comes first, while the target doesn't exist yet, so no question about overwriting can
  // get in the way.
  answerNextDialog(window, target);
  EXPECT_EQ(awaitTask(dialogs->saveFile(QStringLiteral("Export"), QStringLiteral("flow.json"), QString())), target);

  // Opening for writing creates the empty file that the open dialog is about to select; the
  // temporary QFile closes it again at the end of the statement.
  QFile(target).open(QIODevice::WriteOnly);
  answerNextDialog(window, target);
  EXPECT_EQ(awaitTask(dialogs->openFile(QStringLiteral("Import"), QStringLiteral("JSON files (*.json)"))), target);

  answerNextDialog(window, std::nullopt);
  // QString compares null and empty as equal, so either one passes as the answer to a cancelled
  // dialog.
  EXPECT_EQ(awaitTask(dialogs->openFile(QStringLiteral("Import"), QString())), QString());
  answerNextDialog(window, std::nullopt);
  EXPECT_TRUE(awaitTask(dialogs->openFiles(QStringLiteral("Import"), QString())).isEmpty());
}

// A new card list: rows kept and perhaps more at the end insert only the new
// ones and redraw exactly the kept rows whose look changed; other rows reset.
TEST(CardListModelTest, KeptRowsRedrawWhenTheirLookChangesAndOnlyOtherRowsReset) {
  // The text goes into both the accessible text and the only line, while the background can vary
  // alone. That lets a step change a row's look without changing what it says.
  const auto card = [](const QString& text, QColor background = Qt::black) {
    Card c;
    c.accessibleText = text;
    c.background = background;
    c.lines.append({.left = {{.text = text}}});
    return c;
  };
  struct Step {
    const char* what;
    QList<Card> next;
    // Row indexes, not counts: inserted is the first new row, so appending a fourth card to three
    // gives 3. The changed pair is an inclusive range, 1 to 1 for the middle row alone.
    int inserted, changedFirst, changedLast;  // -1: none
    bool reset;
  };
  const QList<Card> start{card("a"), card("b"), card("c")};
  const QList<Step> steps{
      {"nothing changed", start, -1, -1, -1, false},
      {"the middle row's look changed", {card("a"), card("b", Qt::red), card("c")}, -1, 1, 1, false},
      {"a row more, the first one's look changed", {card("a", Qt::red), card("b"), card("c"), card("d")}, 3, 0, 0,
       false},
      {"a row more, nothing else", {card("a"), card("b"), card("c"), card("d")}, 3, -1, -1, false},
      {"another text in a kept row", {card("a"), card("x"), card("c")}, -1, -1, -1, true},
      {"a row fewer", {card("a"), card("b")}, -1, -1, -1, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    CardListModel model;
    model.setCards(start);
    // The spies are attached after the starting cards are set, so they record the second
    // setCards() alone. A fresh model for each step keeps signals and rows from carrying over.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setCards(step.next);
    EXPECT_EQ(reset.size(), step.reset ? 1 : 0);
    // ASSERT and not EXPECT, since the next line indexes the first recorded signal and would read
    // past the end of an empty spy. Argument 1 of rowsInserted is the first new row.
    ASSERT_EQ(inserted.size(), step.inserted >= 0 ? 1 : 0);
    if (step.inserted >= 0) EXPECT_EQ(inserted[0][1].toInt(), step.inserted);
    ASSERT_EQ(changed.size(), step.changedFirst >= 0 ? 1 : 0);
    if (step.changedFirst >= 0) {
      EXPECT_EQ(changed[0][0].toModelIndex().row(), step.changedFirst);
      EXPECT_EQ(changed[0][1].toModelIndex().row(), step.changedLast);
    }
    // The row counts must match before the loop, which uses the model's rows to index step.next.
    // Comparing whole cards shows that the new look was stored, whichever signal announced it.
    ASSERT_EQ(model.rowCount(), step.next.size());
    for (int i = 0; i < model.rowCount(); ++i) EXPECT_TRUE(model.card(i) == step.next[i]);
  }
}

TEST(ThemeTest, StyleSheetTokensBecomeTheThemesColoursAndAlphaIsWrittenAsRgba) {
  struct Case {
    const char16_t* sheet;
    QString expected;
  };
  const Case cases[] = {
      {u"color: @accent;", QStringLiteral("color: #bb86fc;")},
      {u"a { background: @surface; border: 1px solid @panelBorder; }",
       QStringLiteral("a { background: #1e1e1e; border: 1px solid #424242; }")},
      // a token ends where its name does, also right before a bracket
      {u"b{color:@muted}", QStringLiteral("b{color:#9e9e9e}")},
      // every colour of the theme is a token, the canvas's too
      {u"c{color:@tealAccent}", QStringLiteral("c{color:#009688}")},
      // an @ that starts no name stays as written
      {u"x @ 2, @1", QStringLiteral("x @ 2, @1")},
      {u"#chatEngineNotice { color: %1; }", QStringLiteral("#chatEngineNotice { color: %1; }")},
  };
  for (const Case& c : cases) EXPECT_EQ(Theme::styleSheet(QStringView(c.sheet)), c.expected) << c.expected.toStdString();

  // A style sheet reads #AARRGGBB where CSS reads #RRGGBBAA: alpha goes out as rgba().
  EXPECT_EQ(Theme::css(Theme::white(0.54)), QStringLiteral("rgba(255, 255, 255, 138)"));
  // The 138 above is 0.54 × 255 = 137.7, rounded. withAlpha() takes the 0 to 255 value directly,
  // so 56 comes out unchanged, and an opaque colour keeps the short # form.
  EXPECT_EQ(Theme::css(Theme::withAlpha(Theme::accent, 56)), QStringLiteral("rgba(187, 134, 252, 56)"));
  EXPECT_EQ(Theme::css(Theme::deepPurpleAccent), QStringLiteral("#7c4dff"));
  // The same alpha on screen as the colour asked for.
  QLabel label;
  label.setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(Theme::css(Theme::white(0.24))));
  // Applies the style sheet to the palette without the label having to be shown; before this the
  // palette could still hold the default colour.
  label.ensurePolished();
  EXPECT_EQ(label.palette().color(QPalette::WindowText), Theme::white(0.24));
}

TEST(ThemeDeathTest, AMisspeltTokenStopsTheProgram) {
  // The threadsafe style starts the test program anew for the dying statement instead of only
  // forking, which matters when Qt threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The second argument is matched against the child's error output, so the program must name the
  // bad token as it stops, not merely crash.
  EXPECT_DEATH(Theme::styleSheet(u"color: @acent;"), "acent");
}

TEST(StatePaneTest, ShowsThePageOfEachStateAndWaitsWithTheSharedSpinner) {
  Theme::ensureFonts();
  StatePane pane;
  pane.resize(300, 200);
  auto* empty = new QLabel(QStringLiteral("Nothing yet"));
  auto* error = new QLabel(QStringLiteral("Failed"));
  auto* content = new QWidget;
  pane.setPage(StatePane::State::empty, empty);
  // The pane builds the loading page itself and hands back the spinner inside it, which is why the
  // table below asks the pane for that page.
  BusySpinner* spinner = pane.setSpinner(28, QStringLiteral("paneLoading"));
  pane.setPage(StatePane::State::error, error);
  pane.setPage(StatePane::State::content, content);
  pane.show();
  // The first page given is shown until the screen says otherwise.
  EXPECT_EQ(pane.currentWidget(), empty);

  ASSERT_NE(spinner, nullptr);
  EXPECT_EQ(pane.findChild<BusySpinner*>(QStringLiteral("paneLoading")), spinner);
  EXPECT_EQ(spinner->sizeHint(), QSize(28, 28));
  const struct {
    StatePane::State state;
    QWidget* page;
  } cases[] = {{StatePane::State::loading, pane.page(StatePane::State::loading)},
               {StatePane::State::error, error},
               {StatePane::State::content, content},
               {StatePane::State::empty, empty}};
  // The table ends with the empty state, so the page shown at the start is also reached by a real
  // switch.
  for (const auto& c : cases) {
    pane.showState(c.state);
    EXPECT_EQ(pane.state(), c.state);
    EXPECT_EQ(pane.currentWidget(), c.page);
  }
  // The loop left the pane on the empty page, and a widget on a page that isn't current is not
  // visible.
  pane.showState(StatePane::State::loading);
  EXPECT_TRUE(spinner->isVisible());
  // in the middle of the pane
  const QPoint centre = spinner->mapTo(&pane, spinner->rect().center());
  // Integer centres leave a small offset: a 28 wide spinner centred in 300 starts at 136, its rect
  // centre is 13, and 149 is compared with 150.
  EXPECT_NEAR(centre.x(), pane.width() / 2, 2);
  EXPECT_NEAR(centre.y(), pane.height() / 2, 2);

  // A page given again replaces the one before.
  auto* other = new QLabel(QStringLiteral("Other"));
  pane.setPage(StatePane::State::error, other);
  pane.showState(StatePane::State::error);
  EXPECT_EQ(pane.currentWidget(), other);
  EXPECT_EQ(pane.indexOf(error), -1);
}

TEST(RoundIconButtonTest, RoundGroundUnderThePointerAndItsColoursFromTheLook) {
  Theme::ensureFonts();
  RoundIconButton send(icons::send, QStringLiteral("Send"), QStringLiteral("sendButton"),
                       {.diameter = 44, .color = Theme::deepPurpleAccent, .hover = Theme::white(0.08),
                        .disabled = Theme::subtle});
  EXPECT_EQ(send.size(), QSize(44, 44));
  EXPECT_EQ(send.objectName(), QStringLiteral("sendButton"));
  EXPECT_EQ(send.accessibleName(), QStringLiteral("Send"));
  EXPECT_EQ(send.focusPolicy() & Qt::TabFocus, Qt::TabFocus);
  // Half the diameter of 44 makes the ground a full circle. In the hover colour below, 0.08 × 255
  // = 20.4 becomes an alpha of 20.
  EXPECT_TRUE(send.styleSheet().contains(QStringLiteral("border-radius: 22px;")));
  EXPECT_TRUE(send.styleSheet().contains(QStringLiteral("color: #7c4dff;")));
  EXPECT_TRUE(send.styleSheet().contains(QStringLiteral("background: rgba(255, 255, 255, 20);")));
  EXPECT_TRUE(send.styleSheet().contains(QStringLiteral("QToolButton:disabled { color: #555555; }")));

  send.setColor(Theme::red);
  EXPECT_TRUE(send.styleSheet().contains(QStringLiteral("color: #f44336;")));
  // The sheet has to be rebuilt, not extended: the old colour must be gone, or two rules could
  // compete.
  EXPECT_FALSE(send.styleSheet().contains(QStringLiteral("color: #7c4dff;")));

  // Without a disabled colour, a disabled glyph keeps its colour.
  RoundIconButton clear(icons::cleaning, QStringLiteral("Clear Chat"), QStringLiteral("clearButton"),
                        {.color = Theme::muted, .hover = Theme::white(0.08)});
  // 36 is the diameter used when the look gives none.
  EXPECT_EQ(clear.size(), QSize(36, 36));
  EXPECT_FALSE(clear.styleSheet().contains(QStringLiteral(":disabled")));
}

// The one bookshelf drop-down in its two ways of choosing: the page's own
// selection (a placeholder while none is listed, a "none" entry), and the
// picked shelf else the first one.
class CollectionChooserTest : public ::testing::Test {
 protected:
  // Collections are kept on disk, so leftovers from an earlier test would break the empty start
  // and the entry counts. The layout is installed on the window here because chooser() adds to it.
  void SetUp() override {
    QDir(VectorStore::defaultPath()).removeRecursively();
    window.resize(400, 200);
    new QVBoxLayout(&window);
  }
  // The returned pointer is owned by the window. Showing the window here lets the visibility
  // checks depend on the chooser alone.
  CollectionChooser* chooser(CollectionChooser::Look look) {
    auto* box = new QComboBox;
    box->setObjectName(QStringLiteral("box"));
    box->setPlaceholderText(QStringLiteral("Select..."));
    auto* c = new CollectionChooser(container, box, std::move(look), &window);
    window.layout()->addWidget(c);
    window.show();
    return c;
  }
  qint64 collection(const QString& name) {
    return awaitTask(container.read(knowledgeControllerProvider)->createCollection(name));
  }
  QStringList entries(QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) texts.append(box->itemText(i));
    return texts;
  }

  // Declared before the window so that it is destroyed after it: the choosers inside the window
  // were given this container.
  ServiceContainer container;
  QWidget window;
};

TEST_F(CollectionChooserTest, ThePagesSelectionIsShownAndANoneEntryChoosesNoCollection) {
  CollectionChooser* c = chooser({.noneEntry = QStringLiteral("No shelf"), .hideUnlessListed = true});
  QList<std::optional<qint64>> picked;
  QObject::connect(c, &CollectionChooser::picked, [&](std::optional<qint64> id) { picked.append(id); });
  // Waits until the empty list has really arrived, then a little longer for the chooser to react.
  // Otherwise the hidden check could pass merely because nothing had loaded yet.
  ASSERT_TRUE(test::waitUntil([&] { return container.read(collectionsStreamProvider)->state().hasValue(); }));
  test::letTimePass(50);
  EXPECT_FALSE(c->isVisible());  // nothing to choose yet
  const qint64 alpha = collection(QStringLiteral("Alpha"));
  const qint64 beta = collection(QStringLiteral("Beta"));
  // Three entries: the none entry and two collections. Waiting for the full count skips the moment
  // when only Alpha is listed.
  ASSERT_TRUE(test::waitUntil([&] { return c->isVisible() && c->box()->count() == 3; }));
  EXPECT_EQ(entries(c->box()), (QStringList{"No shelf", "Alpha", "Beta"}));
  EXPECT_EQ(c->box()->currentIndex(), -1);  // the placeholder
  EXPECT_EQ(c->chosenId(), std::nullopt);
  c->setCurrent(beta);
  EXPECT_EQ(c->box()->currentText(), QStringLiteral("Beta"));
  c->setCurrent(999);  // not listed: the placeholder again
  EXPECT_EQ(c->box()->currentIndex(), -1);
  EXPECT_TRUE(picked.isEmpty()) << "only the user's choice is reported";

  c->setCurrent(beta);
  c->box()->setFocus();
  // From Beta at index 2, the first Up reaches Alpha at 1 and the second the none entry at 0,
  // which is reported as nullopt. Key presses count as the user's choice, unlike setCurrent().
  QTest::keyClick(c->box(), Qt::Key_Up);
  QTest::keyClick(c->box(), Qt::Key_Up);
  EXPECT_EQ(picked, (QList<std::optional<qint64>>{alpha, std::nullopt}));
  EXPECT_EQ(c->box()->currentText(), QStringLiteral("No shelf"));
}

TEST_F(CollectionChooserTest, WithoutASelectionThePickedCollectionElseTheFirstIsChosen) {
  CollectionChooser* c = chooser({.loadingName = QStringLiteral("loading"),
                                 .errorName = QStringLiteral("error"),
                                 .emptyName = QStringLiteral("empty"),
                                 .emptyText = QStringLiteral("No shelves yet."),
                                 .fallBackToFirst = true});
  auto* empty = window.findChild<QLabel*>(QStringLiteral("empty"));
  ASSERT_NE(empty, nullptr);
  ASSERT_TRUE(test::waitUntil([&] { return empty->isVisible(); }));
  EXPECT_EQ(empty->text(), QStringLiteral("No shelves yet."));
  EXPECT_FALSE(c->box()->isVisible());
  EXPECT_FALSE(c->hasCollections());

  const qint64 alpha = collection(QStringLiteral("Alpha"));
  const qint64 beta = collection(QStringLiteral("Beta"));
  ASSERT_TRUE(test::waitUntil([&] { return c->box()->isVisible() && c->box()->count() == 2; }));
  EXPECT_FALSE(empty->isVisible());
  // Nothing has been picked yet, so the first entry counts as chosen. The Down key then makes Beta
  // an explicit pick, which sets up the deletion below.
  EXPECT_EQ(c->chosenId(), alpha);
  EXPECT_EQ(c->box()->currentText(), QStringLiteral("Alpha"));
  c->box()->setFocus();
  QTest::keyClick(c->box(), Qt::Key_Down);
  EXPECT_EQ(c->chosenId(), beta);

  awaitTask(container.read(knowledgeControllerProvider)->deleteCollection(beta));
  // The box follows the deletion through the event loop, so its count is awaited before the
  // fallback to Alpha is checked.
  ASSERT_TRUE(test::waitUntil([&] { return c->box()->count() == 1; }));
  EXPECT_EQ(c->chosenId(), alpha);  // the picked one is gone
  EXPECT_EQ(c->box()->currentText(), QStringLiteral("Alpha"));
}

// Results are 0xAARRGGBB: six digits get FF in front, eight are read with alpha first, and the #
// is optional. Text that isn't hex gives 0, the same value as fully transparent black, so callers
// can't tell the two apart.
TEST(ColorFromHexTest, SixDigitsAreOpaqueEightKeepTheirAlpha) {
  EXPECT_EQ(colorFromHex("#6200EE"), 0xFF6200EEu);
  EXPECT_EQ(colorFromHex("#806200EE"), 0x806200EEu);
  EXPECT_EQ(colorFromHex("BB86FC"), 0xFFBB86FCu);
  EXPECT_EQ(colorFromHex("#nothex"), 0u);
}

}  // namespace
}  // namespace vantrell
