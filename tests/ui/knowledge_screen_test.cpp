// The knowledge-base page on a real vector store with the tiny embedder:
// bookshelves, the document area's situations, imports through the file
// dialogs and the recipe step, and deleting.

#include "await_task.h"
#include "scripted_file_dialogs.h"
#include "screen_rig.h"
#include "test_env.h"
#include "wait_until.h"

#include "core/service_container.h"
#include "core/value_notifier.h"
#include "knowledge/import_queue.h"
#include "knowledge/importing_notifier.h"
#include "knowledge/knowledge_providers.h"
#include "knowledge/text_extraction.h"
#include "knowledge/vector_store.h"
#include "platform/file_dialogs.h"
#include "platform/preferences_store.h"
#include "settings/onboarding_notifier.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"
#include "ui/common/bottom_notice.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/text_input_dialog.h"
#include "ui/knowledge/document_list.h"
#include "ui/knowledge/knowledge_base_screen.h"
#include "ui/knowledge/recipe_builder_dialog.h"
#include "ui/theme/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

namespace vantrell {
namespace {

using test::awaitTask;

// The page runs against a real store, while the two questions to the user are answered by the
// test: the scripted file dialogs hand out the paths queued in their answers, and the recipe asker
// hands out the recipe member. Tests seed bookshelves through store(), act on the widgets, and
// then check both the page and the store.
class KnowledgeScreenTest : public test::ScreenTest {
 protected:
  void SetUp() override {
    // Bookshelves left by an earlier test would change which one is first and whether the page is
    // empty, so each test begins by removing them.
    test::removeKnowledgeBase();
    // The application's own palette, so the dialogs' pictures show what users see.
    prepare(test::ScreenLook::application);
    container.read(settingsProvider)->setEmbeddingModelPath(QStringLiteral(VANTRELL_TINY_EMBED_PATH));
  }

  // Shows the page with the recipe question answered by the test. Bookshelves and a selection may
  // be set up before this call. The test that wants the real recipe dialog must not call it,
  // because the asker set here takes the dialog's place.
  void open() {
    screen = new KnowledgeBaseScreen(container, &window);
    // The recipe member is read at the moment of asking, so a test can change it between two
    // imports. An empty one stands for a cancelled dialog. The file name is recorded in both
    // cases, which lets a test tell "asked and cancelled" from "never asked".
    screen->setRecipeAsker([this](QWidget*, QString fileName) -> QCoro::Task<std::optional<RagRecipe>> {
      askedFor.append(fileName);
      if (!recipe) co_return std::nullopt;
      co_return *recipe;
    });
    showScreen(screen, {1100, 720});
  }

  QString noticeTitle() { return find<QLabel>("kbNoticeTitle")->text(); }
  bool noticeShown() { return find<QLabel>("kbNoticeTitle")->isVisible(); }
  QListView* documents() { return find<QListView>("kbDocuments"); }
  QString textFile(const QString& name, const QString& text) {
    const QString path = test::freshDir() + QLatin1Char('/') + name;
    EXPECT_TRUE(test::writeFile(path, text.toUtf8()));
    return path;
  }
  // This waits until the provider has the store open. It is read from the page's own container, so
  // what a test writes or looks up here is what the page works with.
  std::shared_ptr<VectorStore> store() { return awaitTask(container.read(vectorStoreProvider)->future()); }
  // The bookshelf is put in with id 0, and the id that comes back is the one to select or to look
  // documents up by.
  qint64 collection(const QString& name) { return awaitTask(store()->putCollection({0, name, "", "#6200EE"})); }

  // A recipe with just a name, its other fields at their defaults. Tests reset it to act out a
  // cancel, or change its fields before importing.
  std::optional<RagRecipe> recipe = RagRecipe{QStringLiteral("Custom Strategy")};
  QStringList askedFor;
  KnowledgeBaseScreen* screen = nullptr;
};

TEST_F(KnowledgeScreenTest, WithoutCollectionsOnlyANewOneCanBeMade) {
  open();
  // The hint need not be there at once, so it is waited for. The checks after it read the page
  // directly and rely on this wait.
  ASSERT_TRUE(test::waitUntil([&] { return find<QLabel>("kbCreateHint")->isVisible(); }));
  EXPECT_EQ(find<QLabel>("kbCreateHint")->text(), QStringLiteral("Create a Bookshelf ->"));
  EXPECT_TRUE(find<QLabel>("kbCreateHint")->font().italic());
  EXPECT_FALSE(find<QPushButton>("kbImportButton")->isEnabled());
  EXPECT_FALSE(find<QToolButton>("kbDeleteShelfButton")->isEnabled());
  EXPECT_TRUE(noticeShown());
  EXPECT_EQ(noticeTitle(), QStringLiteral("No Bookshelf Selected"));
  EXPECT_FALSE(find<QLineEdit>("kbSearchField")->isVisible());
  grab("kb-empty.png");

  // "Create" does nothing while the name is empty.
  QTest::mouseClick(find<QToolButton>("kbNewShelfButton"), Qt::LeftButton);
  auto* dialog = window.findChild<TextInputDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->field()->placeholderText(), QStringLiteral("e.g. medical documents"));
  auto* create = dialog->findChild<QPushButton*>(QStringLiteral("dialogConfirm"));
  EXPECT_EQ(create->text(), QStringLiteral("Create"));
  QTest::mouseClick(create, Qt::LeftButton);
  EXPECT_TRUE(dialog->isVisible());
  QTest::keyClicks(dialog->field(), QStringLiteral("Manuals"));
  QTest::mouseClick(create, Qt::LeftButton);
  // The new bookshelf is the one selected: its (empty) documents show, and
  // an import or a delete goes to it.
  auto* selector = find<QComboBox>("kbShelfSelector");
  // The new bookshelf arrives in the selector first and its selection is waited for separately
  // below, since the two need not happen in one step.
  ASSERT_TRUE(test::waitUntil([&] { return selector->isVisible() && selector->count() == 1; }));
  EXPECT_EQ(selector->itemText(0), QStringLiteral("Manuals"));
  EXPECT_EQ(selector->placeholderText(), QStringLiteral("Select Bookshelf..."));
  ASSERT_TRUE(test::waitUntil([&] { return selector->currentIndex() == 0; }));
  // The selector keeps the bookshelf's id as item data. Comparing it with the provider shows that
  // the shared selection moved, not just the combo box.
  EXPECT_EQ(container.read(selectedCollectionIdProvider)->state(), selector->itemData(0).toLongLong());
  EXPECT_TRUE(find<QPushButton>("kbImportButton")->isEnabled());
  EXPECT_TRUE(find<QToolButton>("kbDeleteShelfButton")->isEnabled());
  EXPECT_TRUE(test::waitUntil([&] { return noticeTitle() == QStringLiteral("Empty Bookshelf"); }));
  EXPECT_TRUE(find<QLineEdit>("kbSearchField")->isVisible());

  // A second one takes the selection over.
  QTest::mouseClick(find<QToolButton>("kbNewShelfButton"), Qt::LeftButton);
  // The first dialog may still be among the window's children, waiting to be deleted. The one
  // opened last comes last in the list, so last() picks the right one where findChild() could
  // return the old one.
  auto* second = window.findChildren<TextInputDialog*>().last();
  QTest::keyClicks(second->field(), QStringLiteral("Invoices"));
  QTest::mouseClick(second->findChild<QPushButton*>(QStringLiteral("dialogConfirm")), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return selector->count() == 2 && selector->currentText() == QStringLiteral("Invoices"); }));
}

// Two bookshelves exist and neither is selected. The import runs to its end in that state, and the
// first one is selected only afterwards to see whether the document landed there.
TEST_F(KnowledgeScreenTest, AnImportWithNothingSelectedGoesIntoTheFirstCollectionAndShowsItsRow) {
  const qint64 first = collection(QStringLiteral("First"));
  collection(QStringLiteral("Second"));
  open();
  auto* import = find<QPushButton>("kbImportButton");
  ASSERT_TRUE(test::waitUntil([&] { return import->isEnabled(); }));
  // One list of paths answers one opening of the file dialog, so it has to be queued before the
  // button is clicked.
  dialogs->answers.append({textFile(QStringLiteral("notes.txt"), QStringLiteral("Pumps need valves. ").repeated(40))});
  QTest::mouseClick(import, Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return askedFor.size() == 1; }));
  // The recipe question gets the bare file name, without the folder the file lies in.
  EXPECT_EQ(askedFor[0], QStringLiteral("notes.txt"));
  EXPECT_EQ(dialogs->requests[0].filter, importFileFilter());
  // The button is disabled while an import runs, so both conditions together mean that the page is
  // at rest before the selection changes.
  ASSERT_TRUE(test::waitUntil([&] { return !container.read(isImportingProvider)->state() && import->isEnabled(); }));

  // Selecting the first bookshelf makes the page list its documents. A single row there shows that
  // the import chose it and not the second.
  container.read(selectedCollectionIdProvider)->set(first);
  ASSERT_TRUE(test::waitUntil([&] { return documents()->isVisible() && documents()->model()->rowCount() == 1; }));
  const QModelIndex row = documents()->model()->index(0, 0);
  EXPECT_EQ(row.data().toString(), QStringLiteral("notes.txt"));
  const QDate today = QDate::currentDate();
  // Day and month are written without leading zeros: the 3rd of April 2025 gives "Imported:
  // 3.4.2025" and then the bullet. The number of chunks between this beginning and the ending
  // checked below is left open.
  EXPECT_TRUE(row.data(DocumentListModel::DetailRole)
                  .toString()
                  .startsWith(QStringLiteral("Imported: %1.%2.%3 \u2022 ").arg(today.day()).arg(today.month()).arg(today.year())));
  EXPECT_TRUE(row.data(DocumentListModel::DetailRole).toString().endsWith(QStringLiteral(" Vector Chunks")));
  EXPECT_TRUE(find<QToolButton>("kbDeleteShelfButton")->isEnabled());
  grab("kb-documents.png");

  // The search narrows by name; nothing found says what was looked for.
  auto* search = find<QLineEdit>("kbSearchField");
  ASSERT_TRUE(search->isVisible());
  // "zzz" does not occur in "notes.txt", so the filter leaves no rows and the notice takes the
  // list's place. Clearing the field brings the row back.
  QTest::keyClicks(search, QStringLiteral("zzz"));
  ASSERT_TRUE(test::waitUntil([&] { return noticeShown() && noticeTitle() == QStringLiteral("No results found"); }));
  EXPECT_EQ(find<QLabel>("kbNoticeText")->text(), QStringLiteral("No Document found with name 'zzz'."));
  search->clear();
  ASSERT_TRUE(test::waitUntil([&] { return documents()->isVisible(); }));

  // Delete at once, without asking.
  const QRect rect = documents()->visualRect(documents()->model()->index(0, 0));
  // The delete button in the row is painted by the delegate and is no widget there, so the click
  // goes to the viewport, at the centre of the rectangle the delegate gives. visualRect() is in
  // viewport coordinates, which is what mouseClick() needs here.
  QTest::mouseClick(documents()->viewport(), Qt::LeftButton, {}, DocumentDelegate::deleteRect(rect).center());
  ASSERT_TRUE(test::waitUntil([&] { return noticeShown() && noticeTitle() == QStringLiteral("Empty Bookshelf"); }));
  EXPECT_EQ(find<QLabel>("kbNoticeText")->text(), QStringLiteral("Import Documents into this Bookshelf."));
}

// The painted delete button of a document row: a tooltip under the pointer,
// and a real named button for the keyboard and assistive technology.
TEST_F(KnowledgeScreenTest, DeleteDocumentHasATooltipAndANamedButtonThatDeletes) {
  const qint64 manuals = collection(QStringLiteral("Manuals"));
  container.read(selectedCollectionIdProvider)->set(manuals);
  open();
  auto* import = find<QPushButton>("kbImportButton");
  ASSERT_TRUE(test::waitUntil([&] { return import->isEnabled(); }));
  dialogs->answers.append({textFile(QStringLiteral("pump.txt"), QStringLiteral("Pumps need valves. ").repeated(20))});
  QTest::mouseClick(import, Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return documents()->isVisible() && documents()->model()->rowCount() == 1; }));
  QWidget* viewport = documents()->viewport();
  // This rectangle is in viewport coordinates. It serves twice: as the place where the tooltip is
  // asked for and as the place where the real button must lie.
  const QRect del = DocumentDelegate::deleteRect(documents()->visualRect(documents()->model()->index(0, 0)));

  // Sending the help event directly avoids the hover delay and the need for a real pointer. It
  // carries the position twice, in viewport and in screen coordinates.
  QHelpEvent over(QEvent::ToolTip, del.center(), viewport->mapToGlobal(del.center()));
  QApplication::sendEvent(viewport, &over);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), QStringLiteral("Delete Document"));
  // The tooltip is a window of its own, so it is put away before the button is looked at and the
  // picture is taken.
  QToolTip::hideText();

  auto* button = find<QToolButton>("kbDeleteDocumentButton");
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(test::waitUntil([&] { return button->isVisible(); }));
  // Over the painted one, wherever it is placed among the widgets.
  EXPECT_EQ(QRect(viewport->mapFromGlobal(button->mapToGlobal(QPoint(0, 0))), button->size()), del);
  EXPECT_EQ(button->accessibleName(), QStringLiteral("Delete Document"));
  EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus);
  grab("kb-delete-document-button.png");
  // This is the interface a screen reader works with. Pressing through it must start the same
  // deletion as the mouse does, without any pointer position.
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::Button);
  ASSERT_NE(a->actionInterface(), nullptr);
  a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_TRUE(test::waitUntil([&] { return noticeShown() && noticeTitle() == QStringLiteral("Empty Bookshelf"); }));
  // The store is asked as well, because an empty list on the page alone would not show that the
  // document was really deleted.
  EXPECT_TRUE(awaitTask(store()->documentsOfCollection(manuals)).isEmpty());
  // With no row left there is nothing to delete, so the button must not stay behind as a Tab stop.
  EXPECT_FALSE(button->isVisible());
}

TEST_F(KnowledgeScreenTest, ARunningImportDisablesImportAndDeleteAndAFailedOneSaysWhy) {
  const qint64 manuals = collection(QStringLiteral("Manuals"));
  container.read(selectedCollectionIdProvider)->set(manuals);
  open();
  auto* import = find<QPushButton>("kbImportButton");
  auto* remove = find<QToolButton>("kbDeleteShelfButton");
  ASSERT_TRUE(test::waitUntil([&] { return import->isEnabled() && remove->isEnabled(); }));
  // The busy state is switched by hand through the notifier that the page watches. That gives a
  // state that stands still, while a real import could be over before the checks are made. The
  // page must follow at once, since nothing is waited for.
  auto importing = container.read(isImportingProvider);
  importing->begin();
  EXPECT_EQ(import->text(), QStringLiteral("Processing..."));
  EXPECT_FALSE(import->isEnabled());
  EXPECT_FALSE(remove->isEnabled());
  EXPECT_TRUE(find<QWidget>("kbImportSpinner")->isVisible());
  // Must follow the begin() above: the rest of the test clicks the import button, which is
  // disabled until the state ends.
  importing->end();
  EXPECT_EQ(import->text(), QStringLiteral("Import Document"));
  EXPECT_TRUE(import->isEnabled());

  // A cancelled file choice or recipe imports nothing.
  QTest::mouseClick(import, Qt::LeftButton);
  // That nothing happens cannot be waited for, so the event loop gets a short while in which an
  // unwanted question would turn up.
  test::letTimePass(50);
  EXPECT_TRUE(askedFor.isEmpty());
  // From here the asker returns nothing. The file is chosen and the question is asked once, so the
  // import stops at the recipe step and not at the file dialog.
  recipe.reset();
  dialogs->answers.append({textFile(QStringLiteral("a.txt"), QStringLiteral("text"))});
  QTest::mouseClick(import, Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return askedFor.size() == 1; }));
  test::letTimePass(50);
  EXPECT_FALSE(importing->state());

  // A file with nothing in it: the reason in red.
  recipe = RagRecipe{QStringLiteral("Custom Strategy")};
  // A null string gives a file of zero bytes. The recipe has to be back before this, otherwise the
  // import would end at the question and never get to the file.
  dialogs->answers.append({textFile(QStringLiteral("empty.txt"), QString())});
  QTest::mouseClick(import, Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return BottomNotice::current(&window) != nullptr; }));
  EXPECT_EQ(BottomNotice::current(&window)->kind(), BottomNotice::Kind::error);
  // Only the fixed beginning is compared; the reason that follows it is left open.
  EXPECT_TRUE(BottomNotice::current(&window)->text().startsWith(ImportQueue::kImportFailedPrefix));
  EXPECT_TRUE(noticeShown());
  EXPECT_EQ(noticeTitle(), QStringLiteral("Empty Bookshelf"));
}

TEST_F(KnowledgeScreenTest, DeletingTheSelectedCollectionAsksFirstAndOnlyAYesDeletes) {
  const qint64 manuals = collection(QStringLiteral("Manuals"));
  container.read(selectedCollectionIdProvider)->set(manuals);
  open();
  auto* remove = find<QToolButton>("kbDeleteShelfButton");
  ASSERT_TRUE(test::waitUntil([&] { return remove->isEnabled(); }));
  // The "no" has to come first: the "yes" deletes the bookshelf, and after it there would be
  // nothing left to ask about.
  for (const bool yes : {false, true}) {
    QTest::mouseClick(remove, Qt::LeftButton);
    // findChild() returns whichever dialog it meets, so this relies on the wait further down,
    // which lets the pass end only when its dialog is gone.
    auto* dialog = window.findChild<ConfirmDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(dialog->findChild<QLabel*>(QStringLiteral("dialogTitleIcon")), nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("dialogText"))->text(),
              QStringLiteral("Are you sure you want to delete the selected bookshelf?\nAll documents and vectors "
                             "contained within it will be permanently removed."));
    if (!yes) dialog->grab().save(QStringLiteral(VANTRELL_SCREENSHOT_DIR "/kb-delete-dialog.png"));
    auto* button = dialog->findChild<QPushButton*>(yes ? QStringLiteral("dialogConfirm") : QStringLiteral("dialogCancel"));
    EXPECT_EQ(button->text(), yes ? QStringLiteral("Ja, endgültig löschen") : QStringLiteral("Abbrechen"));
    QTest::mouseClick(button, Qt::LeftButton);
    // The wait is for the object to be destroyed, not just hidden. Otherwise the second pass could
    // find the old dialog and click a button that does nothing any more.
    ASSERT_TRUE(test::waitUntil([&] { return window.findChild<ConfirmDialog*>() == nullptr; }));
    if (!yes) {
      // A deletion started by mistake would need a moment to show, so time passes before the
      // selection is compared.
      test::letTimePass(50);
      EXPECT_EQ(container.read(selectedCollectionIdProvider)->state(), manuals);
    }
  }
  ASSERT_TRUE(test::waitUntil([&] { return find<QLabel>("kbCreateHint")->isVisible(); }));
  // The selection has to be emptied along with the bookshelf, or later imports would be aimed at
  // an id that no longer exists.
  EXPECT_FALSE(container.read(selectedCollectionIdProvider)->state().has_value());
  EXPECT_EQ(noticeTitle(), QStringLiteral("No Bookshelf Selected"));
}

// Two rounds, first through the file dialog and then by dropping. Each mixes something that cannot
// be imported with files that can, and the counts of rows and questions show that just the good
// ones were taken.
TEST_F(KnowledgeScreenTest, SeveralFilesImportOneAfterTheOtherAndOneRecipeCanServeThemAll) {
  const qint64 manuals = collection(QStringLiteral("Manuals"));
  container.read(selectedCollectionIdProvider)->set(manuals);
  open();
  QList<int> askedApplyToAll;
  // Called with the number of files still to come and always answers yes. It holds a local list by
  // reference, so no import may still be asking when the test body ends.
  screen->setApplyToAllAsker([&](QWidget*, int remaining) -> QCoro::Task<bool> {
    askedApplyToAll.append(remaining);
    co_return true;
  });
  auto* import = find<QPushButton>("kbImportButton");
  ASSERT_TRUE(test::waitUntil([&] { return import->isEnabled(); }));
  // Four files are chosen and the picture is refused by its ending, which leaves a.txt, b.md and
  // c.csv: three rows in the end.
  dialogs->answers.append({textFile(QStringLiteral("a.txt"), QStringLiteral("alpha text here")),
                           textFile(QStringLiteral("b.md"), QStringLiteral("beta text here")),
                           textFile(QStringLiteral("picture.png"), QStringLiteral("not a document")),
                           textFile(QStringLiteral("c.csv"), QStringLiteral("name,age\nx,1"))});
  QTest::mouseClick(import, Qt::LeftButton);
  // Checked right after the click without a wait, so the request for several files must be made
  // while the click is handled.
  EXPECT_EQ(dialogs->requests.last().kind, QStringLiteral("openMany"));
  ASSERT_TRUE(test::waitUntil([&] { return BottomNotice::current(&window) != nullptr; }));
  EXPECT_EQ(BottomNotice::current(&window)->kind(), BottomNotice::Kind::error);
  EXPECT_EQ(BottomNotice::current(&window)->text(),
            QStringLiteral("picture.png cannot be imported: only txt, md, csv and pdf files can."));
  ASSERT_TRUE(test::waitUntil([&] { return documents()->isVisible() && documents()->model()->rowCount() == 3; }));
  EXPECT_EQ(askedFor, QStringList{QStringLiteral("a.txt")}) << "one recipe for all";
  // Three files can be imported and the first has been asked about, so 2 remain. The refused
  // picture is not counted; with it the number would be 3.
  EXPECT_EQ(askedApplyToAll, QList<int>{2});
  // The progress line must be gone before the second round starts, so that the drop meets a page
  // at rest.
  ASSERT_TRUE(test::waitUntil([&] { return !find<QWidget>("kbImportProgress")->isVisible(); }));

  // Files dropped from the file manager take the same way; a dropped folder
  // is named and left out, the other two come.
  askedFor.clear();
  askedApplyToAll.clear();
  const QString folder = test::freshDir() + QStringLiteral("/scans");
  ASSERT_TRUE(QDir().mkpath(folder));
  QMimeData mime;
  // Two files with a folder between them. The folder falls out, so the recipe is asked for
  // dropped.txt, 1 file remains for the second question, and the rows grow from 3 to 5.
  mime.setUrls({QUrl::fromLocalFile(textFile(QStringLiteral("dropped.txt"), QStringLiteral("dropped text"))),
                QUrl::fromLocalFile(folder),
                QUrl::fromLocalFile(textFile(QStringLiteral("second.md"), QStringLiteral("second text")))});
  // The events are made by hand and sent straight to the page, without a real drag. Both point to
  // the same mime object and do not own it, so it has to live until the drop has been handled.
  QDragEnterEvent enter(QPoint(200, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(screen, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(200, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(screen, &drop);
  ASSERT_TRUE(test::waitUntil([&] { return BottomNotice::current(&window) != nullptr; }));
  EXPECT_EQ(BottomNotice::current(&window)->text(), QStringLiteral("scans is a folder; drop the files in it instead."));
  ASSERT_TRUE(test::waitUntil([&] { return documents()->model()->rowCount() == 5; }));
  EXPECT_EQ(askedFor, QStringList{QStringLiteral("dropped.txt")});
  EXPECT_EQ(askedApplyToAll, QList<int>{1});
}

TEST_F(KnowledgeScreenTest, AnImportShowsItsProgressAndACancelLeavesTheCollectionAsItWas) {
  const qint64 manuals = collection(QStringLiteral("Manuals"));
  container.read(selectedCollectionIdProvider)->set(manuals);
  // Small chunks without overlap cut the long text into many pieces, so the import lasts long
  // enough to be seen and cancelled. The asker reads the recipe only when the import asks, so the
  // change takes effect here.
  recipe->maxChunkSize = 64;
  recipe->overlap = 0;
  open();
  auto* import = find<QPushButton>("kbImportButton");
  ASSERT_TRUE(test::waitUntil([&] { return import->isEnabled(); }));
  QString big;
  for (int i = 0; i < 3000; ++i) big += QStringLiteral("word%1 ").arg(i);
  dialogs->answers.append({textFile(QStringLiteral("big.txt"), big)});
  QTest::mouseClick(import, Qt::LeftButton);
  auto* text = find<QLabel>("kbImportProgressText");
  // Other steps may put their own text on this line, so the wait is for the embedding itself.
  // Cancelling then meets an import that is in the middle of its work.
  ASSERT_TRUE(
      test::waitUntil([&] { return text->isVisible() && text->text().startsWith(QStringLiteral("Embedding chunk")); }));
  // The chunk numbers in the middle change while the test looks, so just the beginning and the end
  // of the text are compared.
  EXPECT_TRUE(text->text().endsWith(QStringLiteral(" of big.txt ...")));
  grab("kb-importing.png");
  QTest::mouseClick(find<QPushButton>("kbImportCancel"), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return !container.read(isImportingProvider)->state(); }));
  ASSERT_TRUE(test::waitUntil([&] { return BottomNotice::current(&window) != nullptr; }));
  EXPECT_EQ(BottomNotice::current(&window)->text(), ImportQueue::kCancelledNotice);
  EXPECT_FALSE(find<QWidget>("kbImportProgress")->isVisible());
  // Anything still being written after the cancel gets time to arrive, so that the empty result
  // below means that nothing was stored and not that it was late.
  test::letTimePass(100);
  EXPECT_TRUE(awaitTask(store()->documentsOfCollection(manuals)).isEmpty());
  EXPECT_EQ(noticeTitle(), QStringLiteral("Empty Bookshelf"));
}

// Without a test's answer the recipe step is the recipe dialog, for the
// chosen file; its recipe is what the import uses.
TEST_F(KnowledgeScreenTest, TheRecipeDialogAsksForEachFileAndItsCancelImportsNothing) {
  const qint64 manuals = collection(QStringLiteral("Manuals"));
  container.read(selectedCollectionIdProvider)->set(manuals);
  // The window is set up by hand, in the same size as in open(), because open() would replace the
  // recipe dialog by the test's own answer.
  window.resize(1100, 720);
  screen = new KnowledgeBaseScreen(container, &window);
  screen->setGeometry(window.rect());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, test::kHangGuardMs));
  auto* import = find<QPushButton>("kbImportButton");
  ASSERT_TRUE(test::waitUntil([&] { return import->isEnabled(); }));
  // The cancelled pass comes first, so the store can be checked for being empty before the
  // confirmed pass adds a document.
  for (const bool confirm : {false, true}) {
    dialogs->answers.append({textFile(QStringLiteral("pump.txt"), QStringLiteral("Pumps need valves."))});
    QTest::mouseClick(import, Qt::LeftButton);
    RecipeBuilderDialog* dialog = nullptr;
    // The condition looks the dialog up anew on each try and keeps the pointer. Asking for a
    // visible one also passes over a dialog closed in the earlier pass but not yet deleted.
    ASSERT_TRUE(
        test::waitUntil([&] { return (dialog = window.findChild<RecipeBuilderDialog*>()) && dialog->isVisible(); }));
    EXPECT_TRUE(dialog->findChild<QLabel*>(QStringLiteral("recipeFileName"))->text().contains(QStringLiteral("pump.txt")));
    QTest::mouseClick(dialog->findChild<QPushButton*>(confirm ? QStringLiteral("recipeImport") : QStringLiteral("recipeCancel")),
                      Qt::LeftButton);
    if (!confirm) {
      test::letTimePass(100);
      EXPECT_FALSE(container.read(isImportingProvider)->state());
      EXPECT_TRUE(awaitTask(store()->documentsOfCollection(manuals)).isEmpty());
    }
  }
  // The same file name was offered twice, and one row is expected: the confirmed import alone left
  // a document.
  ASSERT_TRUE(test::waitUntil([&] { return documents()->isVisible() && documents()->model()->rowCount() == 1; }));
}

TEST_F(KnowledgeScreenTest, EveryControlHasANameAndTakesTabFocus) {
  const qint64 manuals = collection(QStringLiteral("Manuals"));
  container.read(selectedCollectionIdProvider)->set(manuals);
  open();
  ASSERT_TRUE(test::waitUntil([&] { return find<QComboBox>("kbShelfSelector")->isVisible(); }));
  for (const char* name : {"kbShelfSelector", "kbNewShelfButton", "kbDeleteShelfButton", "kbImportButton",
                           "kbSearchField", "kbDocuments"}) {
    QWidget* w = find<QWidget>(name);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->accessibleName().isEmpty()) << name;
    // The policy is tested as a mask, so a control with StrongFocus passes too: it includes
    // TabFocus along with focus by click.
    EXPECT_TRUE(w->focusPolicy() & Qt::TabFocus) << name;
  }
}

// While the keyword index of a file from an earlier version is being built,
// the page says how far it has come; once done, the line goes.
TEST_F(KnowledgeScreenTest, TheKeywordIndexBuildShowsItsProgressUntilItIsDone) {
  collection(QStringLiteral("Manuals"));
  open();
  // The label exists from the start and is just hidden, so the same pointer serves for all three
  // states: before, during and after the build.
  auto* line = find<QLabel>("kbKeywordIndexProgress");
  EXPECT_FALSE(line->isVisible());
  // As the store reports each committed batch of the build.
  emit store()->keywordIndexProgressed(500, 2000);
  ASSERT_TRUE(test::waitUntil([&] { return line->isVisible(); }));
  EXPECT_EQ(line->text(), QStringLiteral("Indexing keywords for search: 500 of 2000 chunks"));
  grab("kb-keyword-index.png");
  // A count equal to the total means that the build is done. The line then goes away and does not
  // stay at "2000 of 2000".
  emit store()->keywordIndexProgressed(2000, 2000);
  ASSERT_TRUE(test::waitUntil([&] { return !line->isVisible(); }));
}

}  // namespace
}  // namespace vantrell
