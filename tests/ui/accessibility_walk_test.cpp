// Walks every screen of the real main window (each sidebar page, the trainer's
// tabs, the editor with a workflow of every node type and a card selected,
// onboarding), the quick-chat window and the shared dialogs, and fails on any
// control that assistive technology could not name or the keyboard could not
// reach. The name is what the accessibility bridge reports: the control's
// accessible name, else its visible text; an icon button is named as its
// tooltip.

#include "main_window_fixture.h"
#include "wait_until.h"

#include "knowledge/knowledge_controller.h"
#include "models/kit_download_providers.h"
#include "models/setup_download_notifier.h"
#include "ui/common/icon_button.h"
#include "ui/common/toggle_switch.h"
#include "ui/editor/canvas_view.h"
#include "ui/editor/spotlight_menu.h"
#include "ui/onboarding/kit_card.h"
#include "ui/onboarding/onboarding_screen.h"
#include "ui/shell/branch_stack.h"
#include "ui/shell/nav_item.h"
#include "ui/shell/sidebar.h"
#include "knowledge/knowledge_providers.h"
#include "settings/onboarding_notifier.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/text_input_dialog.h"
#include "ui/knowledge/recipe_builder_dialog.h"
#include "ui/trainer/trainer_workspace.h"
#include "workflow/editor/workflow_notifier.h"
#include "workflow/editor/workflow_providers.h"
#include "workflow/graph/node_factory.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

using namespace vantrell;
using test::MainWindowFixture;

namespace {

// Decides by Qt class whether the walk has to check a widget. The exclusions come first because
// each would match the list at the end: a scroll bar is a QAbstractSlider, a header view a
// QAbstractItemView, a combo box's inner field a QLineEdit.
bool interactive(QWidget* w) {
  if (qobject_cast<QScrollBar*>(w)) return false;  // the view it scrolls is named
  // A table's header is part of the table; the table takes the focus.
  if (qobject_cast<QHeaderView*>(w) && qobject_cast<QAbstractItemView*>(w->parentWidget())) return false;
  // The line edit inside a combo box or spin box belongs to it.
  QWidget* parent = w->parentWidget();
  if (parent && (qobject_cast<QComboBox*>(parent) || qobject_cast<QAbstractSpinBox*>(parent))) return false;
  // Text areas are not in the list below, so they are settled here. An editable one counts; a
  // read-only one counts just when it takes Tab focus, as otherwise it is plain text on the page.
  if (auto* text = qobject_cast<QTextEdit*>(w)) return !text->isReadOnly() || (w->focusPolicy() & Qt::TabFocus);
  if (auto* text = qobject_cast<QPlainTextEdit*>(w)) return !text->isReadOnly() || (w->focusPolicy() & Qt::TabFocus);
  // These are base classes, so subclasses such as ToggleSwitch or IconButton count without being
  // listed. A control built on none of them is not checked until its class is added.
  return qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
         qobject_cast<QAbstractSlider*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
         qobject_cast<QAbstractItemView*>(w) || qobject_cast<QTabBar*>(w) || qobject_cast<QGraphicsView*>(w);
}

// A QPushButton with the object name "x" reads: QPushButton "x". Both the fault lines and the
// lists from exposed() use this form.
QString describe(QWidget* w) {
  return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
}

// Every shown, enabled control under root (and inside the widgets that
// graphics views host), each checked once.
void walk(QWidget* root, const QString& where, QStringList& faults, QSet<QWidget*>& seen) {
  // findChildren() goes down the whole tree but leaves out the root itself. Widgets embedded in a
  // graphics scene are not children of the view, hence the recursion through the proxies below.
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (QWidget* w : widgets) {
    // isVisible() and isEnabled() also answer for the ancestors, so everything on a hidden page or
    // in a disabled group is skipped. A step has to bring its controls on screen before it walks,
    // or they go unchecked without any fault.
    if (seen.contains(w) || !w->isVisible() || !w->isEnabled()) continue;
    seen.insert(w);
    // The hosted widgets are walked first and share the seen set. The view then goes on through
    // the checks below, since it is a control itself.
    if (auto* view = qobject_cast<QGraphicsView*>(w); view && view->scene())
      for (QGraphicsItem* item : view->scene()->items())
        if (item->isWidget() && item->isVisible())
          if (auto* proxy = dynamic_cast<QGraphicsProxyWidget*>(item); proxy && proxy->widget())
            walk(proxy->widget(), where, faults, seen);
    if (!interactive(w)) continue;
    // A control without an interface ends up with an empty name and is reported like one whose
    // name is blank, not passed over.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    const QString name = a ? a->text(QAccessible::Name).trimmed() : QString();
    if (name.isEmpty()) faults << where + QStringLiteral(": ") + describe(w) + QStringLiteral(" has no accessible name");
    // An icon button says what its tooltip says.
    if (auto* button = qobject_cast<QAbstractButton*>(w);
        button && button->text().trimmed().isEmpty() && !button->toolTip().isEmpty() && name != button->toolTip())
      faults << where + QStringLiteral(": ") + describe(w) + QStringLiteral(" is named \"") + name +
                    QStringLiteral("\" but its tooltip says \"") + button->toolTip() + QStringLiteral("\"");
    // A field's own icon buttons are reached through the field.
    const bool partOfField = qobject_cast<QLineEdit*>(w->parentWidget());
    // TabFocus is bit 1. ClickFocus is 2, and 2 & 1 is 0, so a control that takes focus by mouse
    // alone is a fault; StrongFocus is 11 and passes.
    if (!(w->focusPolicy() & Qt::TabFocus) && !partOfField)
      faults << where + QStringLiteral(": ") + describe(w) + QStringLiteral(" cannot be reached with Tab");
  }
}

// The seen set lasts for one call, so the sidebar is checked again on each page and its faults
// carry that page's label.
QStringList walkAll(QWidget* root, const QString& where) {
  QStringList faults;
  QSet<QWidget*> seen;
  walk(root, where, faults, seen);
  return faults;
}

// Lets the queued work of a step (layouts, a page's first rows) run.
void settle() {
  // At most 20 rounds of 10 ms, but a round returns as soon as nothing is pending, so the whole
  // can end far sooner than 200 ms. Results from another thread need waitUntil() instead.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Whether the named widget below root is shown and can be used.
bool usable(QWidget* root, const char* name) {
  // A widget that does not exist yet counts as not usable, so this can be polled while a page is
  // still being filled.
  auto* w = root->findChild<QWidget*>(QString::fromLatin1(name));
  return w && w->isVisible() && w->isEnabled();
}

// A workflow holding one node of every type, in a row.
WorkflowGraph everyNodeType() {
  // The types come from the factory, so a new node type is walked without a change here. The cards
  // stand at x = 0, 320, 640 and so on.
  WorkflowGraph graph;
  graph.id = QStringLiteral("wf-walk");
  graph.name = QStringLiteral("Every node");
  double x = 0;
  for (const QString& type : NodeFactory::typeIds()) {
    WorkflowNode node = NodeFactory::createNode({x, 0}, type);
    graph.nodes.insert(node.id, node);
    x += 320;
  }
  return graph;
}

// Faults are gathered over all the steps and expected empty once at the end, so one run lists
// every fault it met. The ASSERTs in between stop the test where a later walk would have nothing
// to look at.
TEST(AccessibilityWalkTest, EveryControlOfEveryPageIsNamedAndReachableWithTab) {
  MainWindowFixture f(true);
  f.window()->resize(1400, 900);
  // A bookshelf, selected, so that the knowledge page shows its import,
  // delete and search controls too.
  const qint64 collection = test::awaitTask(f.container().read(knowledgeControllerProvider)->createCollection("Walk"));
  f.container().read(selectedCollectionIdProvider)->set(collection);
  QStringList faults;
  for (const QString& path : {QStringLiteral("/chats"), QStringLiteral("/workflows"), QStringLiteral("/execution"),
                              QStringLiteral("/knowledge"), QStringLiteral("/settings")}) {
    f.router().go(path);
    settle();
    // The shelf's controls come with its rows, which a busy machine reads later.
    if (path == QStringLiteral("/knowledge")) {
      // Without this wait the walk could come too early, skip the shelf's controls as hidden or
      // disabled, and pass without having checked them.
      ASSERT_TRUE(test::waitUntil([&] {
        return usable(f.window(), "kbImportButton") && usable(f.window(), "kbDeleteShelfButton") &&
               usable(f.window(), "kbSearchField");
      }));
    }
    faults += walkAll(f.window(), path);
  }

  // The editor with a card of every type, one of them selected so that its
  // settings are open.
  f.router().go(QStringLiteral("/workflows"));
  auto editor = f.container().read(workflowProvider);
  const WorkflowGraph graph = everyNodeType();
  editor->loadWorkflow(graph);
  settle();
  // The loop runs over the local graph, not the editor's state, so nothing the editor changes on
  // selection disturbs the iteration. The node type goes into the label, as the settings on show
  // differ from node to node.
  for (const auto& [id, node] : graph.nodes) {
    editor->selectNode(id);
    settle();
    faults += walkAll(f.window(), QStringLiteral("/workflows with ") + node.type);
  }

  // Each tool of the trainer.
  f.router().go(QStringLiteral("/trainer"));
  settle();
  auto* trainer = f.window()->findChild<TrainerWorkspace*>();
  ASSERT_NE(trainer, nullptr);
  // The number of tabs is read from the bar, so an added tool is walked too.
  for (int tab = 0; tab < trainer->tabBar()->count(); ++tab) {
    trainer->tabBar()->setCurrentIndex(tab);
    settle();
    faults += walkAll(f.window(), QStringLiteral("/trainer tab ") + trainer->tabBar()->tabText(tab));
  }

  // The quick-chat window.
  f.shell()->quickChat();
  HostWindow* chat = f.platform->windows().window(*f.shell()->quickChatHandle());
  ASSERT_NE(chat, nullptr);
  // The window is there before this wait; its instance may not be, and an empty window would give
  // the walk nothing to find.
  ASSERT_TRUE(test::waitUntil([&] { return WindowInstance::of(*chat) != nullptr; }));
  settle();
  faults += walkAll(chat, QStringLiteral("quick chat"));

  EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

TEST(AccessibilityWalkTest, OnboardingAndTheSharedDialogsAreNamedAndReachableWithTab) {
  QStringList faults;
  {
    // With false the fixture's window opens on onboarding. The block ends the fixture before the
    // dialogs are made, which need no more than a bare parent.
    MainWindowFixture f(false);
    settle();
    faults += walkAll(f.window(), QStringLiteral("onboarding"));
  }
  QWidget parent;
  parent.resize(900, 700);
  parent.show();
  auto* confirm = new ConfirmDialog({.title = QStringLiteral("Delete?"),
                                     .text = QStringLiteral("It goes for good."),
                                     .confirmText = QStringLiteral("Delete"),
                                     .destructive = true},
                                    &parent);
  // open() returns at once, so the test can walk the dialog while it is up. Each of the first two
  // dialogs is rejected before the next one appears.
  confirm->open();
  settle();
  faults += walkAll(confirm, QStringLiteral("confirm dialog"));
  confirm->reject();
  auto* input = new TextInputDialog({.title = QStringLiteral("Name"), .placeholder = QStringLiteral("a name")}, &parent);
  input->open();
  settle();
  faults += walkAll(input, QStringLiteral("text input dialog"));
  input->reject();
  // On the stack and declared after parent, so it is destroyed first and parent does not delete it
  // a second time. The two dialogs made with new are left to parent.
  RecipeBuilderDialog recipe(QStringLiteral("notes.txt"), &parent);
  recipe.show();
  settle();
  faults += walkAll(&recipe, QStringLiteral("recipe dialog"));
  EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

// ---------------------------------------------------------------- actions

// Every interface below the root, depth first (the root too).
void collect(QAccessibleInterface* root, QList<QAccessibleInterface*>& out, int depth = 0) {
  // An interface may hand out a null child, which ends that branch. The depth limit ends the
  // recursion even if an interface were to report one of its ancestors as a child; the root is
  // depth 0, so 65 levels are taken at most.
  if (!root || depth > 64) return;
  out.append(root);
  for (int i = 0; i < root->childCount(); ++i) collect(root->child(i), out, depth + 1);
}

// Starts at the application, as a screen reader does, so a window missing from this list is not
// below the application at all. The pointers belong to Qt and go stale with their widgets: build
// the list anew after a change.
QList<QAccessibleInterface*> accessibilityTree() {
  QList<QAccessibleInterface*> all;
  collect(QAccessible::queryAccessibleInterface(qApp), all);
  return all;
}

// What a click on the control emits.
struct Clicked {
  QWidget* control;
  const char* signal;  // SIGNAL(...) of the control
};

// The action assistive technology offers for a control: press, else toggle.
QString actionOf(QAccessibleInterface* a) {
  // A control without an action interface gives an empty string, as does one offering neither
  // action. Callers assert that it is not empty before they call doAction().
  const QStringList names = a->actionInterface() ? a->actionInterface()->actionNames() : QStringList();
  if (names.contains(QAccessibleActionInterface::pressAction())) return QAccessibleActionInterface::pressAction();
  if (names.contains(QAccessibleActionInterface::toggleAction())) return QAccessibleActionInterface::toggleAction();
  return QString();
}

TEST(AccessibilityActionTest, EachKindOfControlDoesThroughItsActionWhatAClickDoes) {
  MainWindowFixture f(true);
  f.window()->resize(1400, 900);
  f.router().go(QStringLiteral("/execution"));
  settle();
  // Found while its page is open but used after the router has moved on, so the test relies on the
  // execution screen staying alive behind the workflows.
  auto* errorsOnly = f.window()->findChild<ToggleSwitch*>(QStringLiteral("dashboardErrorsOnly"));
  f.router().go(QStringLiteral("/workflows"));
  auto editor = f.container().read(workflowProvider);
  editor->loadWorkflow(everyNodeType());
  settle();
  auto* fit = f.window()->findChild<IconButton*>(QStringLiteral("fitToViewButton"));
  NavItem* nav = f.shell()->sidebar()->items().value(0);
  ASSERT_TRUE(errorsOnly && fit && nav);

  const struct {
    const char* name;
    QAbstractButton* control;
    // True where a click must flip isChecked(); for the others the checked state is not compared.
    bool checks;
  } cases[] = {
      {"a switch", errorsOnly, true},
      {"an icon button", fit, false},
      {"a sidebar entry", nav, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c.control);
    ASSERT_NE(a, nullptr);
    const QString action = actionOf(a);
    ASSERT_FALSE(action.isEmpty()) << "no action offered";
    QSignalSpy clicked(c.control, &QAbstractButton::clicked);
    const bool before = c.control->isChecked();
    a->actionInterface()->doAction(action);
    // The click may come after doAction() has returned: Qt's own button interface presses with
    // animateClick(), which releases the button a little later.
    EXPECT_TRUE(test::waitUntil([&] { return clicked.count() == 1; }));
    if (c.checks) EXPECT_NE(c.control->isChecked(), before);
  }
}

TEST(AccessibilityActionTest, AKitCardIsAButtonWhosePressChoosesTheKit) {
  MainWindowFixture f(false);
  // Nowhere to download from: the choice itself is what counts here.
  f.container().read(onboardingPreferencesProvider)->setString(SetupDownloadNotifier::kHubKey,
                                                                QStringLiteral("http://127.0.0.1:1"));
  QPushButton* start = f.window()->findChild<QPushButton*>(QStringLiteral("onboardingStart"));
  ASSERT_NE(start, nullptr);
  QAccessibleInterface* startAccess = QAccessible::queryAccessibleInterface(start);
  // Start is pressed through its action too, so the way from the first page to the kits needs no
  // mouse.
  startAccess->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  auto* screen = f.window()->findChild<OnboardingScreen*>();
  ASSERT_TRUE(test::waitUntil([&] { return screen->currentPage() == 1; }));
  KitCard* card = nullptr;
  // Looks the card up and keeps it in one step; the cards may be made only after their page has
  // come up.
  ASSERT_TRUE(test::waitUntil(
      [&] { return (card = f.window()->findChild<KitCard*>(QStringLiteral("onboardingKit_speed"))) != nullptr; }));
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(card);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::Button);
  EXPECT_EQ(a->text(QAccessible::Name), card->accessibleName());
  ASSERT_NE(a->actionInterface(), nullptr);
  ASSERT_TRUE(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
  QSignalSpy chosen(card, &KitCard::chosen);
  a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  // No wait here: the press has to emit chosen, with the kit's id, and move to page 2 before
  // doAction() returns.
  ASSERT_EQ(chosen.count(), 1);
  EXPECT_EQ(chosen[0][0].toString(), QStringLiteral("speed"));
  EXPECT_EQ(screen->currentPage(), 2);
  // The download against nowhere ends before the window goes (it would
  // keep retrying for a while on its own).
  auto download = f.container().read(setupDownloadProvider);
  // cancel() is a request; the download has ended only when isDownloading turns false, so that is
  // what the test waits for.
  download->cancel();
  EXPECT_TRUE(test::waitUntil([&] { return !download->state().isDownloading; }));
}

TEST(AccessibilityActionTest, TheNodePickerIsInTheTreeAndARowChoosesItsNode) {
  MainWindowFixture f(true);
  f.router().go(QStringLiteral("/workflows"));
  auto editor = f.container().read(workflowProvider);
  WorkflowGraph graph;
  graph.id = QStringLiteral("wf-picker");
  graph.name = QStringLiteral("Picker");
  // The graph is loaded empty, so the single node counted at the end can only be the one picked.
  editor->loadWorkflow(graph);
  settle();
  auto* view = f.window()->findChild<CanvasView*>();
  ASSERT_NE(view, nullptr);
  QSignalSpy opened(view, &CanvasView::pickerOpened);
  // The first point is where the node goes on the canvas, the second where the menu opens on the
  // screen. They are passed separately; the position checked at the end is the first.
  view->openPicker(NodePosition{80, 60}, view->viewport()->mapToGlobal(QPoint(80, 60)));
  ASSERT_EQ(opened.count(), 1);
  // The menu is the signal's third argument. A QPointer, because closing may delete the menu, and
  // the last wait accepts either a deleted or a hidden one.
  QPointer<SpotlightMenu> menu = opened[0][2].value<SpotlightMenu*>();
  ASSERT_TRUE(menu);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu, test::kHangGuardMs));

  QAccessibleInterface* picker = nullptr;
  QAccessibleInterface* cron = nullptr;
  // The row is matched by the start of its name, so more text may follow "Cronjob". The menu is
  // matched by its object, so a missing name fails the check below and not the search.
  for (QAccessibleInterface* a : accessibilityTree()) {
    if (a->object() == menu) picker = a;
    if (a->role() == QAccessible::ListItem && a->text(QAccessible::Name).startsWith(QStringLiteral("Cronjob")))
      cron = a;
  }
  ASSERT_NE(picker, nullptr) << "the picker is not below the application";
  EXPECT_EQ(picker->text(QAccessible::Name), QStringLiteral("Add a node"));
  EXPECT_FALSE(picker->state().invisible);
  ASSERT_NE(cron, nullptr) << "no row named Cronjob below the application";
  const QString action = actionOf(cron);
  ASSERT_FALSE(action.isEmpty());
  cron->actionInterface()->doAction(action);
  ASSERT_EQ(editor->state().graph.nodes.size(), 1);
  const WorkflowNode node = editor->state().graph.nodes.values().first();
  EXPECT_EQ(node.type, QStringLiteral("cron_trigger"));
  EXPECT_EQ(node.position, (NodePosition{80, 60}));
  EXPECT_TRUE(test::waitUntil([&] { return menu.isNull() || !menu->isVisible(); }));
}

// Widgets below `root` (itself too) that assistive technology sees as shown.
QStringList exposed(QWidget* root) {
  QStringList names;
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (QWidget* w : widgets) {
    // Asks the interface and not isVisible(), unlike walk(): the point is to catch a page that
    // cannot be seen but is still announced. Descriptions are returned so that a failed comparison
    // shows which widgets are exposed.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    if (a && !a->state().invisible) names << describe(w);
  }
  return names;
}

TEST(AccessibilityActionTest, ThePagesOutOfSightAreHiddenFromAssistiveTechnology) {
  MainWindowFixture f(false);
  f.window()->resize(1400, 900);
  settle();
  auto* screen = f.window()->findChild<OnboardingScreen*>();
  ASSERT_NE(screen, nullptr);
  QWidget* welcome = screen->findChild<QWidget*>(QStringLiteral("onboardingWelcome"));
  QWidget* kits = screen->findChild<QWidget*>(QStringLiteral("onboardingKits"));
  QWidget* download = screen->findChild<QWidget*>(QStringLiteral("onboardingDownload"));
  ASSERT_TRUE(welcome && kits && download);
  EXPECT_FALSE(exposed(welcome).isEmpty());
  EXPECT_EQ(exposed(kits), QStringList());
  EXPECT_EQ(exposed(download), QStringList());

  QTest::mouseClick(screen->findChild<QPushButton*>(QStringLiteral("onboardingStart")), Qt::LeftButton);
  // The welcome page may take a while to go, so its disappearance is waited for. The kits are
  // checked after that, when the change of page is over.
  EXPECT_TRUE(test::waitUntil([&] { return exposed(welcome).isEmpty(); })) << "the welcome page stays exposed";
  EXPECT_FALSE(exposed(kits).isEmpty());
  EXPECT_EQ(exposed(download), QStringList());
}

TEST(AccessibilityActionTest, TheScreensOfOtherBranchesAreHiddenFromAssistiveTechnology) {
  MainWindowFixture f(true);
  const QStringList paths{QStringLiteral("/chats"), QStringLiteral("/workflows"), QStringLiteral("/execution"),
                          QStringLiteral("/knowledge"), QStringLiteral("/settings")};
  // The first round opens each page once so that its branch exists. Otherwise the second round
  // would meet null branches, skip them and check next to nothing.
  for (const QString& path : paths) {
    f.router().go(path);
    settle();
  }
  for (const QString& path : paths) {
    SCOPED_TRACE(path.toStdString());
    f.router().go(path);
    settle();
    const int shown = f.shell()->currentBranchIndex();
    for (int branch = 0; branch < 7; ++branch) {
      QWidget* stack = f.shell()->branch(branch);
      // Seven indexes are asked for but five paths opened; a branch that has not been built is
      // null and has nothing to hide. The one on show is left out, as it should be exposed.
      if (!stack || branch == shown) continue;
      EXPECT_EQ(exposed(stack), QStringList()) << "branch " << branch;
    }
  }
}

}  // namespace
