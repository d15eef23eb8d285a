// The node settings forms on the cards and the node picker, driven as a user
// drives them: over the window's real editor state, history and knowledge base.

#include "await_task.h"
#include "screen_rig.h"
#include "test_env.h"
#include "wait_until.h"

#include "core/service_container.h"
#include "knowledge/knowledge_controller.h"
#include "knowledge/knowledge_providers.h"
#include "knowledge/vector_store.h"
#include "platform/preferences_store.h"
#include "settings/settings_providers.h"
#include "ui/editor/node_palette.h"
#include "ui/editor/node_settings_panel.h"
#include "ui/editor/spotlight_menu.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "workflow/editor/node_picker_catalog.h"
#include "workflow/editor/workflow_history.h"
#include "workflow/editor/workflow_notifier.h"
#include "workflow/editor/workflow_providers.h"
#include "workflow/graph/node_factory.h"
#include "workflow/graph/node_types.h"
#include "workflow/nodes/crypto_utils.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QRawFont>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace vantrell {
namespace {

namespace t = node_types;
using Json = nlohmann::ordered_json;
using test::awaitTask;

// QString has no readable gtest printer of its own, so text is compared as std::string and a
// failed check prints both sides legibly.
std::string str(const QString& s) { return s.toStdString(); }

// Each test gets its own container, and the editor and history are read from it. Forms and menus
// write through the history, and the checks read the result back from the editor's state with
// dataOf or nodes, so they prove what reached the workflow and not just what a widget shows.
class EditorFormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::prepareScreens(test::ScreenLook::fonts);
    test::removeKnowledgeBase();
    // The "DB Error" test puts a plain file at this path. Should one of its ASSERTs end it before
    // its own clean-up, the file is removed here, before another test opens the store.
    QFile::remove(VectorStore::defaultPath());
    // The preset goes in before anything is read from the container, so no provider read below can
    // already have been built on other preferences.
    container.preset(settingsPreferencesProvider, test::freshPreferences(false));
    editor = container.read(workflowProvider);
    history = container.read(workflowHistoryProvider);
    WorkflowGraph graph = WorkflowState::emptyGraph(QStringLiteral("Forms"));
    graph.id = QStringLiteral("wf-forms");
    editor->loadWorkflow(graph);
  }

  // isCreated is asked first because reading the provider would otherwise start a store in tests
  // that never used one. awaitTask rethrows the failure of a store that could not open, which is
  // expected in one test and must not fail its teardown. The container is disposed last, since the
  // future comes from it.
  void TearDown() override {
    // A knowledge base still opening finishes before the next test removes its folder.
    if (container.isCreated(vectorStoreProvider)) {
      try {
        awaitTask(container.read(vectorStoreProvider)->future());
      } catch (const std::exception&) {
        // the test made it fail
      }
    }
    container.dispose();
  }

  // A node of the type added to the workflow, its data changed by `adjust`
  // (as a node read from a file may differ from a new one).
  WorkflowNode place(const QString& type, std::function<void(Json&)> adjust = {}) {
    // The data is adjusted before the node is added, so the workflow never holds the unadjusted
    // version. The node goes in through the editor and not the history, so placing it is no undo
    // step. The returned node is a snapshot: later edits show up in dataOf, not in it.
    WorkflowNode node = NodeFactory::createNode({0, 0}, type);
    if (adjust) adjust(node.data);
    editor->addNode(node);
    return node;
  }
  // Returns a copy, so a value kept from one call can be compared with a later one. Indexing the
  // copy with a missing key adds a null to the copy alone and leaves the workflow as it was. The
  // node must still be in the graph, as the result of find is not checked.
  Json dataOf(const WorkflowNode& node) const { return editor->state().graph.nodes.find(node.id)->data; }

  // The panel is shown because isVisible() is false for children of a hidden parent, and several
  // tests check it. The panel uses the container, so it must go first: as a local of the test body
  // it is destroyed before TearDown disposes the container.
  std::unique_ptr<NodeSettingsPanel> panelFor(const WorkflowNode& node) {
    auto panel = std::make_unique<NodeSettingsPanel>(node, history, container);
    panel->show();
    return panel;
  }

  // Finds a control by its object name, "field_" plus the data key, and by its class. The result
  // is null when the name belongs to another kind of widget, which the first test uses to find out
  // which kind a field has.
  template <typename W>
  static W* field(QWidget& panel, const char* key) {
    return panel.findChild<W*>(QStringLiteral("field_") + QString::fromLatin1(key));
  }

  // Declared first and so destroyed last, after the two shared pointers read from it are released.
  ServiceContainer container;
  std::shared_ptr<WorkflowNotifier> editor;
  std::shared_ptr<WorkflowHistory> history;
};

TEST_F(EditorFormsTest, ControlsShowTheStoredValueOrTheDisplayedDefaultWithoutWritingIt) {
  // `adjust` changes the new node's data before the form sees it, mostly by erasing a key. `shown`
  // is the text on screen, which for a list is the label and not the stored value: "equals" is
  // stored, "Equals (==)" is shown.
  const struct {
    const char* what;
    QString type;
    std::function<void(Json&)> adjust;
    const char* key;
    QString shown;
  } cases[] = {
      {"delay without seconds", t::delayTimer, [](Json& d) { d.erase("seconds"); }, "seconds", "5"},
      {"cron without a schedule", t::cronTrigger, [](Json& d) { d.erase("cron"); }, "cron", "* * * * *"},
      {"stored cron", t::cronTrigger, {}, "cron", "0 8 * * *"},
      {"agent without steps", t::autoAgent, [](Json& d) { d = Json::object(); }, "max_steps", "5"},
      {"script without executable", t::osScript, [](Json& d) { d.erase("executable"); }, "executable", "python"},
      {"sql query, three lines", t::sqlQuery, {}, "query", "SELECT * FROM users LIMIT 5;"},
      {"condition equals", t::conditionRouter, [](Json& d) { d["operator"] = "equals"; }, "operator", "Equals (==)"},
      {"condition absent", t::conditionRouter, [](Json& d) { d.erase("operator"); }, "operator", "Contains"},
      {"switch starts with", t::switchRouter, [](Json& d) { d["match_type"] = "starts_with"; }, "match_type",
       "Starts With"},
      {"converter from", t::dataConverter, {}, "from", "JSON"},
      {"converter to", t::dataConverter, {}, "to", "CSV"},
      {"converter to xml", t::dataConverter, [](Json& d) { d["to"] = "xml"; }, "to", "XML"},
      {"http method absent", t::httpRequest, [](Json& d) { d.erase("method"); }, "method", "GET"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const WorkflowNode node = place(c.type, c.adjust);
    // Taken after the adjustment but before the panel exists, so a default written while the form
    // is being built would already show as a difference.
    const Json before = dataOf(node);
    auto panel = panelFor(node);
    QString shown;
    if (auto* line = field<QLineEdit>(*panel, c.key)) shown = line->text();
    else if (auto* lines = field<QPlainTextEdit>(*panel, c.key)) shown = lines->toPlainText();
    else if (auto* box = field<QComboBox>(*panel, c.key)) shown = box->currentText();
    else ADD_FAILURE() << "no control for " << c.key;
    EXPECT_EQ(str(shown), str(c.shown));
    EXPECT_EQ(dataOf(node), before);  // shown, not written
  }

  // Editing the shown default writes it for the first time.
  const WorkflowNode delay = place(t::delayTimer, [](Json& d) { d.erase("seconds"); });
  auto panel = panelFor(delay);
  auto* seconds = field<QLineEdit>(*panel, "seconds");
  ASSERT_NE(seconds, nullptr);
  EXPECT_EQ(str(seconds->placeholderText()), "Seconds...");
  // With the shown "5" selected, the first key replaces it. Without this the cursor position would
  // decide the result, for example "512".
  seconds->selectAll();
  QTest::keyClicks(seconds, "12");
  EXPECT_EQ(dataOf(delay)["seconds"], "12");  // text, though it holds a number
}

TEST_F(EditorFormsTest, TypingWritesEveryKeystrokeAndOneFieldsTypingIsOneUndoStep) {
  const WorkflowNode text = place(t::textInput);
  auto panel = panelFor(text);
  auto* edit = field<QPlainTextEdit>(*panel, "text");
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(str(edit->placeholderText()), "Type your text here ...");
  edit->setFocus();
  edit->selectAll();
  // The stored text is compared with the editor's own text after each key, so a write delayed
  // until focus is lost would fail at "H". The fixed text checked after the loop makes sure that
  // the two do not merely agree on something wrong.
  for (const char* key : {"H", "i", "\n", "t", "o", "o"}) {
    if (*key == '\n') QTest::keyClick(edit, Qt::Key_Return);
    else QTest::keyClicks(edit, key);
    EXPECT_EQ(dataOf(text)["text"], edit->toPlainText().toStdString());  // every keystroke
  }
  EXPECT_EQ(str(edit->toPlainText()), "Hi\ntoo");

  const WorkflowNode imap = place(t::imapTrigger);
  auto imapPanel = panelFor(imap);
  auto* host = field<QLineEdit>(*imapPanel, "host");
  auto* port = field<QLineEdit>(*imapPanel, "port");
  ASSERT_TRUE(host && port);
  // Clearing and typing count together as one step: the undo further down goes straight from
  // "mail.example.org" to "imap.gmail.com", with no stop at an empty host.
  host->clear();
  QTest::keyClicks(host, "mail.example.org");
  EXPECT_EQ(dataOf(imap)["host"], "mail.example.org");
  // End puts the cursor behind "993", three Backspaces empty the field and "143" is typed. The
  // port passes through "99", "9", "" and "1", yet one undo brings back "993".
  QTest::keyClick(port, Qt::Key_End);
  QTest::keyClick(port, Qt::Key_Backspace);
  QTest::keyClick(port, Qt::Key_Backspace);
  QTest::keyClick(port, Qt::Key_Backspace);
  QTest::keyClicks(port, "143");
  EXPECT_EQ(dataOf(imap)["port"], "143");

  // The port's typing is one step, the host's the one before it.
  history->undo();
  EXPECT_EQ(dataOf(imap)["port"], "993");
  EXPECT_EQ(dataOf(imap)["host"], "mail.example.org");
  history->undo();
  EXPECT_EQ(dataOf(imap)["host"], "imap.gmail.com");
  // The third undo reaches the text node's typing, although the IMAP node was placed in between,
  // because placing it left no step in the history.
  history->undo();
  EXPECT_EQ(dataOf(text)["text"], "Type your prompt here...");
}

TEST_F(EditorFormsTest, AChoiceWritesItsValueAndTheListFollowsUndo) {
  const WorkflowNode router = place(t::conditionRouter);
  auto panel = panelFor(router);
  auto* op = field<QComboBox>(*panel, "operator");
  ASSERT_NE(op, nullptr);
  QStringList labels;
  for (int i = 0; i < op->count(); ++i) labels << op->itemText(i);
  // The order matters as well as the wording: the two Down presses below count on "Equals (==)"
  // being two entries after "Contains".
  EXPECT_EQ(labels, (QStringList{"Contains", "Not Contains", "Equals (==)", "Not Equals (!=)"}));
  op->setFocus();
  QTest::keyClick(op, Qt::Key_Down);  // as the user picks the next entry
  QTest::keyClick(op, Qt::Key_Down);
  EXPECT_EQ(dataOf(router)["operator"], "equals");
  EXPECT_EQ(str(op->currentText()), "Equals (==)");

  // Each Down press was a choice of its own, first "Not Contains" and then "Equals (==)", so undo
  // is called once for each.
  history->undo();
  history->undo();
  // Undo changes the workflow's state. There is no card in this test to pass the reverted node on,
  // so the test does it before looking at the list again.
  panel->showNode(*editor->state().graph.nodes.find(router.id));  // as the card hands the node back
  EXPECT_EQ(dataOf(router)["operator"], "contains");
  EXPECT_EQ(str(op->currentText()), "Contains");
}

// A screen reader or voice input sets a field's whole text through the
// accessibility interface, as the desktop tour does; that is an edit too.
TEST_F(EditorFormsTest, TextSetThroughTheAccessibilityInterfaceIsWrittenLikeTyping) {
  struct Case {
    QString type;
    const char* key;
    QString text;
  };
  for (const Case& c : {Case{t::saveFile, "path", QStringLiteral("/tmp/out.txt")},
                        Case{t::textInput, "text", QStringLiteral("two\nlines")},
                        Case{t::ldapQuery, "password", QStringLiteral("s3cret")}}) {
    SCOPED_TRACE(c.key);
    const WorkflowNode node = place(c.type);
    auto panel = panelFor(node);
    // Looked up as a plain QWidget because the cases mix single-line and multi-line fields.
    QWidget* edit = panel->findChild<QWidget*>(QStringLiteral("field_") + QString::fromLatin1(c.key));
    ASSERT_NE(edit, nullptr);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(edit);
    ASSERT_NE(a, nullptr);
    // No key events are involved. On a line edit this ends in setText, which emits textChanged but
    // not textEdited, so a form listening only for textEdited would show the text and never store
    // it.
    a->setText(QAccessible::Value, c.text);
    QString stored = QString::fromStdString(dataOf(node)[c.key].get<std::string>());
    // The password is the one field here that is stored encrypted, so it is decrypted before the
    // comparison. The other two are stored as they were entered.
    if (c.type == t::ldapQuery) stored = container.read(cryptoProvider)->decrypt(stored);
    EXPECT_EQ(str(stored), str(c.text));
  }
}

TEST_F(EditorFormsTest, APasswordIsStoredEncryptedAndShownDecrypted) {
  const WorkflowNode ldap = place(t::ldapQuery);
  auto panel = panelFor(ldap);
  auto* password = field<QLineEdit>(*panel, "password");
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  EXPECT_EQ(str(password->placeholderText()), "Password");
  QTest::keyClicks(password, "hunter2!");
  const QString stored = QString::fromStdString(dataOf(ldap)["password"].get<std::string>());
  // The prefix shows that the value is not stored as plain text, and decrypting it with the
  // container's own crypto shows that the typed password can be got back.
  EXPECT_TRUE(stored.startsWith(QStringLiteral("ENC:"))) << str(stored);
  EXPECT_EQ(str(container.read(cryptoProvider)->decrypt(stored)), "hunter2!");

  // Emptied: the empty text, not an encrypted one.
  password->selectAll();
  QTest::keyClick(password, Qt::Key_Backspace);
  EXPECT_EQ(dataOf(ldap)["password"], "");
  QTest::keyClicks(password, "again");

  // Built from the node now in the editor and not from `ldap`, which still carries the data it had
  // before anything was typed.
  auto rebuilt = panelFor(*editor->state().graph.nodes.find(ldap.id));
  EXPECT_EQ(str(field<QLineEdit>(*rebuilt, "password")->text()), "again");
}

TEST_F(EditorFormsTest, APasswordThatCannotBeDecryptedShowsEmptyWithAHintAndTheRestOfTheForm) {
  // Two ways to fail: a value properly encrypted but with another key, and one that has the prefix
  // but no usable content. Both must lead to the same empty field and hint.
  const CryptoUtils otherKey(QByteArray(32, 'x'));
  for (const QString& stored : {otherKey.encrypt(QStringLiteral("secret")), QStringLiteral("ENC:%%%")}) {
    SCOPED_TRACE(str(stored));
    const WorkflowNode imap = place(t::imapTrigger, [&](Json& d) { d["password"] = stored.toStdString(); });
    auto panel = panelFor(imap);
    auto* password = field<QLineEdit>(*panel, "password");
    ASSERT_NE(password, nullptr);
    EXPECT_TRUE(password->text().isEmpty());
    EXPECT_EQ(password->placeholderText(), NodeSettingsPanel::kUnreadablePasswordHint);
    // A field other than the password, to show that the failed decryption did not stop the rest of
    // the form from being built.
    EXPECT_EQ(str(field<QLineEdit>(*panel, "folder")->text()), "INBOX");
    EXPECT_EQ(dataOf(imap)["password"], stored.toStdString());  // kept until a new one is typed
    QTest::keyClicks(password, "new");
    // Decrypting with the container's crypto also shows that the replacement was encrypted with
    // the current key, so the node is readable again after one edit.
    EXPECT_EQ(str(container.read(cryptoProvider)->decrypt(
                  QString::fromStdString(dataOf(imap)["password"].get<std::string>()))),
              "new");
  }
}

TEST_F(EditorFormsTest, EveryCatalogTypeHasAFormWhoseControlsAreNamedAndReachableAndOtherTypesNone) {
  // A type the form does not know must be reported as having no settings, while every type the
  // factory lists must have them.
  EXPECT_FALSE(NodeSettingsPanel::hasSettings(QStringLiteral("webhook")));
  for (const QString& type : NodeFactory::typeIds()) {
    SCOPED_TRACE(str(type));
    EXPECT_TRUE(NodeSettingsPanel::hasSettings(type));
    auto panel = panelFor(place(type));
    EXPECT_EQ(panel->width(), 256);
    QList<QWidget*> controls;
    // The search goes through all levels, so an unnamed text field inside some other widget is
    // caught too. A new kind of input has to be added to this condition, or the name and focus
    // checks pass over it.
    for (QWidget* w : panel->findChildren<QWidget*>())
      if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QComboBox*>(w))
        controls << w;
    // This one type may have no input at all. Its form is checked below by its info text instead.
    if (type != t::llmAgent) EXPECT_FALSE(controls.isEmpty());
    for (QWidget* w : controls) {
      EXPECT_TRUE(w->objectName().startsWith(QStringLiteral("field_"))) << str(w->objectName());
      EXPECT_FALSE(w->accessibleName().isEmpty()) << str(w->objectName());
      // A mask test, so stronger policies that include tabbing, such as StrongFocus, pass as well.
      EXPECT_TRUE(w->focusPolicy() & Qt::TabFocus) << str(w->objectName());
    }
  }
  const WorkflowNode agent = place(t::llmAgent);
  auto panel = panelFor(agent);
  auto* info = panel->findChild<QLabel*>(QStringLiteral("engineInfoText"));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(str(info->text()), "Connected to Central AI Engine");
}

TEST_F(EditorFormsTest, TheCollectionListFollowsTheLiveListAndShowsTheFirstCollectionForAVanishedOne) {
  // An id that no collection in this test gets, standing for a collection deleted since the node
  // was saved.
  const WorkflowNode search = place(t::ragSearch, [](Json& d) { d["collectionId"] = 999; });
  auto panel = panelFor(search);
  auto* loading = panel->findChild<QProgressBar*>(QStringLiteral("shelfLoading"));
  auto* problem = panel->findChild<QLabel*>(QStringLiteral("shelfProblem"));
  auto* collections = field<QComboBox>(*panel, "collectionId");
  ASSERT_TRUE(loading && problem && collections);
  EXPECT_EQ(str(panel->findChild<QLabel*>(QStringLiteral("shelfCaption"))->text()), "Search in:");
  // This has to come before the first wait. The wait runs the event loop, in which the store can
  // finish opening and the loading bar disappears.
  EXPECT_TRUE(loading->isVisible());  // the store is still opening
  EXPECT_TRUE(test::waitUntil([&] { return problem->isVisible(); }));
  EXPECT_EQ(str(problem->text()), "No Bookshelfs");
  EXPECT_FALSE(collections->isVisible());
  EXPECT_FALSE(loading->isVisible());

  auto controller = container.read(knowledgeControllerProvider);
  const qint64 manuals = awaitTask(controller->createCollection(QStringLiteral("Manuals")));
  const QString longName = QStringLiteral("A bookshelf whose name is far too long to fit on any card at all");
  const qint64 invoices = awaitTask(controller->createCollection(longName));
  // The task ending means that the collection exists, not that the open form has heard of it, so
  // the list is waited for separately. The panel is not rebuilt, which is what shows that it
  // follows the live list.
  ASSERT_TRUE(test::waitUntil([&] { return collections->count() == 2; }));
  EXPECT_TRUE(collections->isVisible());
  EXPECT_FALSE(problem->isVisible());
  EXPECT_EQ(str(collections->currentText()), "Manuals");  // 999 is gone: the first is shown
  EXPECT_EQ(dataOf(search)["collectionId"], 999);     // and nothing written
  // Row 1 is the second collection created. Its name is cut with an ellipsis (U+2026) to fit, so
  // the full name has to be available in the tooltip.
  EXPECT_TRUE(collections->itemText(1).endsWith(QChar(0x2026)));
  EXPECT_EQ(collections->itemData(1, Qt::ToolTipRole).toString(), longName);

  collections->setFocus();
  QTest::keyClick(collections, Qt::Key_Down);
  // Down moves from the shown row 0 to row 1, and what is stored is the collection's id, not its
  // row or its name.
  EXPECT_EQ(dataOf(search)["collectionId"], invoices);
  // Checked separately because JSON numbers compare by value: 2.0 would equal 2 in the line above.
  EXPECT_TRUE(dataOf(search)["collectionId"].is_number_integer());

  // A panel built for the stored shelf shows it; the import node's caption is its own.
  const WorkflowNode import = place(t::ragImport, [&](Json& d) { d["collectionId"] = manuals; });
  auto importPanel = panelFor(import);
  auto* importCollections = field<QComboBox>(*importPanel, "collectionId");
  ASSERT_TRUE(test::waitUntil([&] { return importCollections->count() == 2; }));
  EXPECT_EQ(str(importCollections->currentText()), "Manuals");
  EXPECT_EQ(str(importPanel->findChild<QLabel*>(QStringLiteral("shelfCaption"))->text()), "Import to:");

  // Its shelf deleted, the import node shows the one left, still storing the old id.
  const QString elided = importCollections->itemText(1);
  awaitTask(controller->deleteCollection(manuals));
  ASSERT_TRUE(test::waitUntil([&] { return importCollections->count() == 1; }));
  EXPECT_EQ(importCollections->currentText(), elided);
  EXPECT_EQ(dataOf(import)["collectionId"], manuals);
}

TEST_F(EditorFormsTest, TheCollectionListSaysDbErrorWhenTheStoreCannotOpen) {
  // Only the parent folder is made. The last part of the path must stay free for the file that
  // blocks it.
  QDir().mkpath(QFileInfo(VectorStore::defaultPath()).path());
  QFile blocker(VectorStore::defaultPath());  // a file where the store's folder belongs
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  auto panel = panelFor(place(t::ragSearch));
  auto* problem = panel->findChild<QLabel*>(QStringLiteral("shelfProblem"));
  ASSERT_TRUE(test::waitUntil([&] { return problem->isVisible(); }));
  EXPECT_EQ(str(problem->text()), "DB Error");
  EXPECT_FALSE(field<QComboBox>(*panel, "collectionId")->isVisible());
  QFile::remove(VectorStore::defaultPath());
}

// --- the node picker

class SpotlightMenuTest : public EditorFormsTest {
 protected:
  // The base set-up comes first because it creates the history that the menu is given. The window
  // is large enough for a 400 by 500 menu and still leaves a spot outside it, (900, 650), for the
  // click that closes it.
  void SetUp() override {
    EditorFormsTest::SetUp();
    window.resize(1000, 700);
    window.show();
  }

  // `at` is the point in the workflow where a chosen node will be placed and is independent of the
  // screen position passed next to it. The wait ensures that the menu is on screen before keys are
  // sent. It is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns
  // a value.
  SpotlightMenu* open(NodePosition at = {300.0, 150.0}) {
    SpotlightMenu* menu = SpotlightMenu::openAt(at, window.mapToGlobal(QPoint(50, 50)), history, &window);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(menu, test::kHangGuardMs));
    return menu;
  }
  static QLineEdit* search(SpotlightMenu* menu) { return menu->findChild<QLineEdit*>(QStringLiteral("spotlightSearch")); }
  static QListView* list(SpotlightMenu* menu) { return menu->findChild<QListView*>(QStringLiteral("spotlightList")); }
  // Reads the rows of the model behind the view, so the result is what the current search leaves
  // over, in the order displayed.
  static QStringList shown(SpotlightMenu* menu) {
    QStringList out;
    auto* model = list(menu)->model();
    for (int i = 0; i < model->rowCount(); ++i) out << model->index(i, 0).data().toString();
    return out;
  }
  QList<WorkflowNode> nodes() const { return editor->state().graph.nodes.values(); }

  QWidget window;
};

TEST_F(SpotlightMenuTest, OpensFocusedOnTheSearchWithEveryEntryAndNarrowsAsTheUserTypes) {
  // Held in a QPointer because the menu deletes itself once closed. The pointer then turns null,
  // which the tests use to see that it is gone.
  QPointer<SpotlightMenu> menu = open();
  EXPECT_EQ(menu->size(), QSize(400, 500));
  ASSERT_NE(search(menu), nullptr);
  EXPECT_TRUE(search(menu)->hasFocus());
  EXPECT_EQ(str(search(menu)->placeholderText()), "Search nodes (e.g., \"SQL\", \"LLM\")...");
  QStringList all;
  for (const NodeTemplate& e : NodePickerCatalog::entries()) all << e.label;
  EXPECT_EQ(shown(menu), all);

  QTest::keyClicks(search(menu), "data");
  // The number depends on the catalog: adding an entry that matches "data" changes it.
  EXPECT_EQ(shown(menu).size(), 7);
  search(menu)->clear();
  QTest::keyClicks(search(menu), "nothing like it");
  EXPECT_TRUE(shown(menu).isEmpty());
  QTest::keyClick(search(menu), Qt::Key_Return);  // nothing to choose: nothing happens
  EXPECT_TRUE(menu);
  search(menu)->clear();
  EXPECT_EQ(shown(menu), all);
  EXPECT_TRUE(nodes().isEmpty());
  menu->close();
}

TEST_F(SpotlightMenuTest, ClickingCronjobAddsACronScheduleAtThePointAsOneStepAndCloses) {
  QPointer<SpotlightMenu> menu = open({300.0, 150.0});
  QTest::keyClicks(search(menu), "cron");
  ASSERT_EQ(shown(menu), QStringList{"Cronjob"});
  QListView* view = list(menu);
  // Item views take mouse events on their viewport, and visualRect gives the row's rectangle in
  // the viewport's coordinates, so the click must go there and not to the view itself.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
  ASSERT_EQ(nodes().size(), 1);
  const WorkflowNode node = nodes().first();
  EXPECT_EQ(node.type, t::cronTrigger);
  // The picker's label, "Cronjob", and the name given to the new node are two separate texts.
  EXPECT_EQ(str(node.name), "Cron Schedule");
  EXPECT_EQ(node.position, (NodePosition{300.0, 150.0}));
  EXPECT_FALSE(editor->state().selectedNodeId.has_value());
  // The deletion happens in the event loop, so it has to be waited for.
  EXPECT_TRUE(test::waitUntil([&] { return menu.isNull(); }));  // closed and gone
  history->undo();
  EXPECT_TRUE(nodes().isEmpty());
}

TEST_F(SpotlightMenuTest, ArrowKeysAndEnterChooseWithoutTheMouse) {
  QPointer<SpotlightMenu> menu = open({10.0, 20.0});
  // "File Watcher" is among the matches though its label lacks the word, so the search looks at
  // more than labels.
  QTest::keyClicks(search(menu), "trigger");
  // The keys go to the search field, yet the list's current row moves. The Up after two Downs
  // shows that both directions work while the focus stays where the user types.
  QTest::keyClick(search(menu), Qt::Key_Down);
  QTest::keyClick(search(menu), Qt::Key_Down);
  QTest::keyClick(search(menu), Qt::Key_Up);
  EXPECT_EQ(str(list(menu)->currentIndex().data().toString()), "File Watcher");
  QTest::keyClick(search(menu), Qt::Key_Return);
  ASSERT_EQ(nodes().size(), 1);
  EXPECT_EQ(nodes().first().type, t::fileWatcher);
  EXPECT_EQ(nodes().first().position, (NodePosition{10.0, 20.0}));
  EXPECT_TRUE(test::waitUntil([&] { return menu.isNull(); }));

  // Tab moves into the list, where the arrows and Enter work too.
  menu = open();
  QTest::keyClick(search(menu), Qt::Key_Tab);
  EXPECT_TRUE(list(menu)->hasFocus());
  QTest::keyClick(list(menu), Qt::Key_Down);
  // End jumps to the last entry of the unfiltered list, so the type expected below is whatever the
  // catalog ends with. Appending an entry there changes this test.
  QTest::keyClick(list(menu), Qt::Key_End);
  QTest::keyClick(list(menu), Qt::Key_Return);
  ASSERT_EQ(nodes().size(), 2);
  // last() relies on the graph returning its nodes in the order they were added.
  EXPECT_EQ(nodes().last().type, t::osScript);
}

TEST_F(SpotlightMenuTest, EscapeOrAClickOutsideClosesWithoutAddingAnything) {
  QPointer<SpotlightMenu> menu = open();
  QTest::keyClicks(search(menu), "sql");
  QTest::keyClick(search(menu), Qt::Key_Escape);
  EXPECT_TRUE(test::waitUntil([&] { return menu.isNull(); }));

  menu = open();
  QTest::keyClicks(search(menu), "sql");
  // Through the window system, as a real click arrives (the popup takes it and closes).
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(900, 650));
  EXPECT_TRUE(test::waitUntil([&] { return menu.isNull(); }));
  EXPECT_TRUE(nodes().isEmpty());
  EXPECT_FALSE(history->canUndo());
}

// Pictures of the forms on card-like frames and of the open picker.
TEST_F(SpotlightMenuTest, Screenshots) {
  QDir().mkpath(VANTRELL_SCREENSHOT_DIR);
  {
    // This picture comes first because the "no shelves" form can only be had before the
    // collections below are created. The block ends the panel's life before the rest is set up.
    auto empty = panelFor(place(t::ragImport));
    auto* problem = empty->findChild<QLabel*>(QStringLiteral("shelfProblem"));
    ASSERT_TRUE(test::waitUntil([&] { return problem->isVisible(); }));
    empty->adjustSize();
    EXPECT_TRUE(empty->grab().save(VANTRELL_SCREENSHOT_DIR "/editor-forms-no-shelves.png"));
  }
  auto controller = container.read(knowledgeControllerProvider);
  awaitTask(controller->createCollection(QStringLiteral("Product Manuals")));
  awaitTask(controller->createCollection(QStringLiteral("Invoices 2024")));

  QWidget sheet;
  sheet.setObjectName(QStringLiteral("sheet"));
  sheet.setStyleSheet(QStringLiteral("#sheet { background: #1E1E1E; }"
                                     "QFrame#card { background: #2A2A2A; border: 1px solid #424242; border-radius: 12px; }"));
  auto* columns = new QHBoxLayout(&sheet);
  columns->setContentsMargins(24, 24, 24, 24);
  columns->setSpacing(24);
  // Encrypts the LDAP card's password with a key the container does not use, so the picture
  // includes the hint for an unreadable password.
  const CryptoUtils otherKey(QByteArray(32, 'x'));
  const QList<QList<WorkflowNode>> layout{
      {place(t::imapTrigger, [](Json& d) { d["user"] = "ops@example.com"; }), place(t::conditionRouter),
       place(t::dataConverter), place(t::ragSearch), place(t::sqlQuery)},
      {place(t::ldapQuery, [&](Json& d) { d["password"] = otherKey.encrypt(QStringLiteral("old")).toStdString(); }),
       place(t::textInput), place(t::llmAgent), place(t::httpRequest), place(t::delayTimer),
       place(t::osScript)}};
  // Within this loop `nodes` is the column's list and hides the fixture's nodes() helper.
  for (const QList<WorkflowNode>& nodes : layout) {
    auto* column = new QVBoxLayout;
    column->setSpacing(16);
    for (const WorkflowNode& node : nodes) {
      auto* card = new QFrame(&sheet);
      card->setObjectName(QStringLiteral("card"));
      card->setFixedWidth(280);
      auto* inside = new QVBoxLayout(card);
      inside->setContentsMargins(12, 10, 12, 12);
      inside->setSpacing(10);
      auto* title = new QLabel(icons::glyph(nodeIcon(node.type)) + QStringLiteral("  ") + node.name, card);
      title->setStyleSheet(QStringLiteral("color: white; font-weight: bold; background: transparent; border: none;"));
      inside->addWidget(title);
      // The card owns the panel and the sheet owns the card, so all of them go with the local
      // sheet, before TearDown disposes the container they use.
      inside->addWidget(new NodeSettingsPanel(node, history, container, card));
      column->addWidget(card);
    }
    column->addStretch(1);
    columns->addLayout(column);
  }
  sheet.show();
  // The search node's card is the only one here with a collection list. Without the wait the
  // picture could show its loading bar.
  ASSERT_TRUE(test::waitUntil([&] {
    auto* box = sheet.findChild<QComboBox*>(QStringLiteral("field_collectionId"));
    return box && box->count() == 2;
  }));
  // Sized only now, as the loaded list changes the height of its card. The pending layout events
  // are then handled before the picture is taken.
  sheet.adjustSize();
  QCoreApplication::processEvents();
  EXPECT_TRUE(sheet.grab().save(VANTRELL_SCREENSHOT_DIR "/editor-forms.png"));

  QPointer<SpotlightMenu> menu = open();
  QTest::keyClicks(search(menu), "er");
  QTest::keyClick(search(menu), Qt::Key_Down);
  QCoreApplication::processEvents();
  EXPECT_TRUE(menu->grab().save(VANTRELL_SCREENSHOT_DIR "/editor-picker.png"));
  menu->close();
}

TEST(NodePaletteTest, EveryTypeHasItsColourAndAnIconTheIconFontDraws) {
  Theme::ensureFonts();
  // A QRawFont is one single font, so supportsCharacter cannot be satisfied by a fallback font
  // that happens to have the character.
  const QRawFont icons = QRawFont::fromFont(Theme::iconFont(20));
  ASSERT_TRUE(icons.isValid());
  for (const QString& type : NodeFactory::typeIds()) {
    SCOPED_TRACE(str(type));
    EXPECT_TRUE(icons.supportsCharacter(QChar(nodeIcon(type))));
    EXPECT_TRUE(icons.supportsCharacter(QChar(pickerIcon(type))));
  }
  EXPECT_NE(nodeIcon(t::imapTrigger), pickerIcon(t::imapTrigger));
  // An unknown type gets the default icon, and this known type shares it.
  EXPECT_EQ(nodeIcon(t::jsonExtractor), nodeIcon(QStringLiteral("webhook")));
  EXPECT_EQ(nodeColor(t::folderWatcher), QColor(0xFF69F0AE));
  EXPECT_EQ(nodeColor(t::sqlQuery), QColor(0xFFFFAB40));
  EXPECT_EQ(nodeColor(t::ldapQuery), QColor(0xFF009688));
  EXPECT_EQ(nodeColor(t::ragSearch), QColor(0xFF7C4DFF));
  EXPECT_EQ(nodeColor(t::autoAgent), QColor(0xFFFF6E40));
  EXPECT_EQ(nodeColor(t::osScript), QColor(0xFF607D8B));
  // The default colour, given to a type that the palette does not know.
  EXPECT_EQ(nodeColor(QStringLiteral("webhook")), QColor(0xFF448AFF));
  EXPECT_EQ(portColor(DataType::string), QColor(0xFF40C4FF));
  EXPECT_EQ(portColor(DataType::trigger), QColor(0xFF69F0AE));
  EXPECT_EQ(portColor(DataType::embedding), QColor(0xFFE040FB));
  for (DataType other : {DataType::json, DataType::image, DataType::any}) EXPECT_EQ(portColor(other), QColor(0xFF9E9E9E));
}

}  // namespace
}  // namespace vantrell
