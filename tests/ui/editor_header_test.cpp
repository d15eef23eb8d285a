// The workflow editor's header bar and the small dialogs it opens, driven as
// a user does, over a real store, the real editor and, for a run, the tiny model.

#include "await_task.h"
#include "scripted_file_dialogs.h"
#include "screen_rig.h"
#include "test_env.h"
#include "wait_until.h"

#include "ai/ai_providers.h"
#include "ai/local_ai_engine.h"
#include "core/app_error.h"
#include "core/detach.h"
#include "core/service_container.h"
#include "platform/file_dialogs.h"
#include "platform/preferences_store.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"
#include "storage/app_database.h"
#include "storage/storage_providers.h"
#include "ui/common/bottom_notice.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/text_input_dialog.h"
#include "ui/common/toggle_switch.h"
#include "ui/editor/workflow_chooser.h"
#include "ui/editor/workflow_header.h"
#include "ui/editor/workflow_list_model.h"
#include "ui/shell/sidebar.h"
#include "ui/theme/theme.h"
#include "workflow/automation/automation_providers.h"
#include "workflow/automation/automation_service.h"
#include "workflow/editor/workflow_commands.h"
#include "workflow/editor/workflow_notifier.h"
#include "workflow/editor/workflow_providers.h"
#include "workflow/graph/node_factory.h"
#include "workflow/graph/node_types.h"
#include "workflow/graph/uuid.h"
#include "workflow/graph/workflow_json.h"
#include "workflow/runlog/log_service.h"
#include "workflow/runlog/runlog_providers.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace vantrell {
namespace {

using test::awaitTask;
using test::ScriptedFileDialogs;

// A graph of catalog nodes laid out left to right, with their default settings
// overlaid by `data` where given.
WorkflowGraph graphOf(const QString& name, const QList<QPair<QString, nlohmann::ordered_json>>& nodes) {
  // Nodes sit at y 40 with x starting at 120 and growing by 320, so three entries land at 120, 440
  // and 760. Tests further down take `nodes.keys()[0]`, `[1]` and so on to be the entries in the
  // order listed, so nodes must be added in that order.
  WorkflowGraph graph;
  graph.id = newUuid();
  graph.name = name;
  double x = 120.0;
  for (const auto& [type, data] : nodes) {
    WorkflowNode node = NodeFactory::createNode({x, 40.0}, type);
    // An entry written as `{}` holds a JSON null, not an object, so its node keeps every default.
    // An object replaces just the keys it names: `{"path", ...}` changes the path and leaves the
    // node's other settings alone.
    if (data.is_object())
      for (const auto& [key, value] : data.items()) node.data[key] = value;
    graph.nodes.insert(node.id, node);
    x += 320.0;
  }
  return graph;
}

// Green enough to be the active dot: the theme has no other green.
int greenPixels(const QImage& image) {
  // Counts pixels instead of looking for one exact colour, because smoothing blends the dot's rim
  // with its background. A pixel of (76, 175, 80) counts; white text at (255, 255, 255) fails on
  // red and blue. Callers ask for more than 10 where a dot is due and, on the closed chooser, for
  // exactly 0 where none is.
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      // All three limits are needed: without those on red and blue, any light grey or white pixel
      // would pass as green.
      const QColor c = image.pixelColor(x, y);
      if (c.green() > 140 && c.red() < 120 && c.blue() < 120) ++count;
    }
  return count;
}

// One header in a window, over a store of its own, with scripted file dialogs.
class HeaderRig {
 public:
  // `storePath` replaces the usual database file in the rig's own folder. Tests pass a directory
  // here to get a store that cannot be opened. The member initialisers, `themed` and `dialogs`
  // among them, have already run when this body starts.
  explicit HeaderRig(std::optional<QString> storePath = std::nullopt) {
    dir = test::freshDir(QStringLiteral("header"));
    services.preset(settingsPreferencesProvider, test::freshPreferences(false, dir));
    db = test::presetStore(services, storePath.value_or(dir + QStringLiteral("/vantrell_studio.sqlite")));
    services.preset(fileDialogsProvider, std::static_pointer_cast<FileDialogs>(dialogs));
    // Read after the three presets, so that the editor is set up over the test's preferences,
    // store and scripted dialogs. A new preset belongs above this line.
    editor = services.read(workflowProvider);

    window.setObjectName(QStringLiteral("editorWindow"));
    // An auto-filled widget paints the palette's Window colour behind its children, which puts the
    // header on the theme's background in the screenshots.
    window.setAutoFillBackground(true);
    QPalette dark = window.palette();
    dark.setColor(QPalette::Window, Theme::background);
    window.setPalette(dark);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    header = new WorkflowHeader(services, &window);
    column->addWidget(header);
    // The stretch takes the height left over, so the header stays at the top and the notices have
    // room below it.
    column->addStretch(1);
    window.resize(1280, 240);
    window.show();
  }

  ~HeaderRig() {
    // The order matters. Work started by a click may still be using the header and the store, so
    // it is awaited first. The header is then deleted by hand: as a child of `window` it would
    // otherwise live until the members are destroyed, which is after `dispose()` has shut the
    // services it was built with. Deleting a child also takes it off its parent, so the window
    // does not delete it again.
    awaitTask(waitForDetachedTasks());
    delete header;
    services.dispose();
  }

  template <typename T>
  T* find(const QString& name) const {
    // Searches the header's whole widget tree, not just its direct children. A missing widget is
    // reported by name but does not stop the test, and the null is returned, so a caller that goes
    // on to use the pointer needs its own check.
    T* found = header->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
  }
  QToolButton* button(const char* name) const { return find<QToolButton>(QString::fromLatin1(name)); }
  WorkflowChooser* chooser() const { return find<WorkflowChooser>(QStringLiteral("workflowChooser")); }
  ToggleSwitch* activeSwitch() const { return find<ToggleSwitch>(QStringLiteral("activeSwitch")); }
  QPushButton* runButton() const { return find<QPushButton>(QStringLiteral("runNowButton")); }
  QLabel* triggerWarning() const { return find<QLabel>(QStringLiteral("triggerWarning")); }
  // The widget the chooser's place shows now: spinner, error, "Keine Workflows" or the drop-down.
  QWidget* chooserShows() const {
    // Each state is a page of the stack, and a page may be a bare wrapper that places one widget.
    // The loop returns the first direct child, or the page itself if it has none. Going deeper
    // would turn up inner parts of the shown widget.
    QWidget* page = find<QStackedWidget>(QStringLiteral("workflowChooserPages"))->currentWidget();
    for (auto* child : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) return child;
    return page;
  }

  std::shared_ptr<LiveQuery<SavedWorkflow>> list() { return services.read(workflowListProvider); }
  // Settled means no longer loading, which includes having failed: the tests with a blocked store
  // wait on this too and then look for the error symbol.
  bool listSettled() { return !list()->state().isLoading(); }
  // Waits until the live list holds exactly these names (in any order).
  bool listHolds(QStringList names) {
    // Both sides are sorted, so order does not matter but repeats do: two copies called "Daily
    // Report (Imported)" must be listed twice. The chooser's count is compared as well, so on
    // return the widget has caught up with the query and can be used at once. Gives false when the
    // wait runs out.
    names.sort();
    return test::waitUntil([&] {
      QStringList shown;
      for (const SavedWorkflow& row : list()->rows()) shown.append(row.name);
      shown.sort();
      return shown == names && chooser()->count() == names.size();
    });
  }

  // The names in the store now, read afresh.
  QStringList storedNames() {
    // Opens a second query next to the rig's live list and waits for its first answer, so the
    // result shows what is stored even if the header's list has yet to follow.
    auto fresh = db->watchAllWorkflows();
    EXPECT_TRUE(test::waitUntil([&] { return !fresh->state().isLoading(); }));
    QStringList names;
    for (const SavedWorkflow& row : fresh->rows()) names.append(row.name);
    return names;
  }

  // Writes straight to the store, past the editor, and returns once the row is saved. The live
  // list follows in its own time, so callers wait with `listHolds` before choosing. The active
  // flag goes into the row beside the JSON; `graph.isActive` is not consulted for it.
  QString store(const WorkflowGraph& graph, bool active = false) {
    awaitTask(db->saveWorkflow({graph.id, graph.name, toJsonText(graph), active, QDateTime::currentDateTime()}));
    return graph.id;
  }

  // Chooses an entry as a keyboard user does: open the list, walk to the
  // entry, press Enter.
  void choose(const QString& name) {
    // The assertions in here end this helper, not the calling test, so after a failure the test
    // carries on with whatever workflow was loaded before.
    WorkflowChooser* box = chooser();
    // `findText` gives -1 for an unknown name. For a name listed twice it gives the first match,
    // so this helper cannot pick out the second copy.
    const int row = box->findText(name);
    ASSERT_GE(row, 0) << name.toStdString();
    box->setFocus();
    box->showPopup();
    QAbstractItemView* view = box->view();
    ASSERT_TRUE(test::waitUntil([&] { return view->isVisible(); }));
    // Home puts the cursor on row 0 whatever entry was current, which makes the count of Down
    // presses equal the row: for row 2 the keys are Home, Down, Down, Return.
    QTest::keyClick(view, Qt::Key_Home);
    for (int i = 0; i < row; ++i) QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Return);
    // Waits for the list to close, not for the workflow to load. Tests that depend on the loaded
    // graph wait for its id as well.
    ASSERT_TRUE(test::waitUntil([&] { return !view->isVisible(); }));
  }

  // The notice the window shows now, once it shows `text`.
  BottomNotice* noticeSaying(const QString& text) {
    // The current notice is looked up anew on each pass, since one notice can take another's place
    // while waiting. The text must match in full. On a timeout the result is null, not the last
    // notice seen, so a caller cannot mistake a different message for the one it wanted.
    BottomNotice* notice = nullptr;
    const bool shown = test::waitUntil([&] {
      notice = BottomNotice::current(&window);
      return notice && notice->isVisible() && notice->text() == text;
    });
    return shown ? notice : nullptr;
  }

  template <typename Dialog>
  Dialog* openDialog(const QString& name) {
    // Dialogs are found as children of the header, by object name. Visibility is required because
    // a dialog just closed may still exist for a moment under the same name, as when the rename
    // test opens its dialog three times in a row.
    Dialog* dialog = nullptr;
    const bool shown = test::waitUntil([&] {
      dialog = header->findChild<Dialog*>(name);
      return dialog && dialog->isVisible();
    });
    return shown ? dialog : nullptr;
  }

  bool screenshot(const char* file) { return test::saveShot(window, QString::fromLatin1(file)); }

  // Themed before any widget exists, as the application does.
  const bool themed = [] {
    // Initialisers run in declaration order, so this member has to stay above `window`. Moved
    // below it, the window would be created before the look is applied.
    test::prepareScreens(test::ScreenLook::application);
    return true;
  }();
  QString dir;
  // Declared before the store, the editor and the window, and so destroyed after them, since
  // members go in reverse order.
  ServiceContainer services;
  std::shared_ptr<AppDatabase> db;
  // Exists before the constructor body, which hands it to the services. Tests fill `answers`
  // before a click and read `requests` afterwards to see what was asked.
  std::shared_ptr<ScriptedFileDialogs> dialogs = std::make_shared<ScriptedFileDialogs>();
  std::shared_ptr<WorkflowNotifier> editor;
  QWidget window;
  // Owned by `window` as its Qt parent until the destructor deletes it.
  WorkflowHeader* header = nullptr;
};

// ---------------------------------------------------------------- controls

TEST(EditorHeaderTest, ControlsSitLeftToRightWithTheirTooltipsAndAreReachedWithTab) {
  HeaderRig rig;
  // The narrowest editor: the main window at its least width (1200) beside the expanded sidebar.
  rig.window.resize(1200 - Sidebar::kExpandedWidth, 240);
  rig.store(graphOf(QStringLiteral("Daily Report"), {{node_types::textInput, {}}}));
  ASSERT_TRUE(rig.listHolds({QStringLiteral("Daily Report")}));

  // One row per control, listed in the order expected from left to right. A null tooltip limits
  // the check to position, so labels, the chooser and the text buttons can share the table with
  // the icon buttons.
  struct Control {
    const char* objectName;
    const char* tooltip;  // null: not an icon button
  };
  const Control controls[] = {
      {"addWorkflowButton", "Add new Workflow"},
      {"workflowSymbol", nullptr},
      {"workflowChooser", nullptr},
      {"renameWorkflowButton", "Rename Workflow"},
      {"saveWorkflowButton", "Save Workflow"},
      {"deleteWorkflowButton", "Delete current Workflow"},
      {"exportWorkflowButton", "Export Workflow"},
      {"importWorkflowButton", "Import Workflow"},
      {"activeStatusCaption", nullptr},
      {"activeSwitch", nullptr},
      {"triggerWarning", nullptr},
      {"fitToViewButton", "Fit to View"},
      {"headerSeparator", nullptr},
      {"reloadWorkflowButton", "Reload Workflow"},
      {"recordedRunsButton", nullptr},
      {"runNowButton", nullptr},
  };
  // Starts at -1 so that a first control at x 0 passes. `QRect::right()` is left + width - 1: a
  // control at 0 that is 40 wide ends at 39, and the next one must start at 39 or later.
  int lastRight = -1;
  for (const Control& c : controls) {
    SCOPED_TRACE(c.objectName);
    QWidget* w = rig.find<QWidget>(QString::fromLatin1(c.objectName));
    ASSERT_NE(w, nullptr);
    // Mapped into the header's coordinates because a widget's own position is relative to its
    // direct parent, and controls in nested containers could not be compared by it.
    const QRect place(w->mapTo(rig.header, QPoint(0, 0)), w->size());
    EXPECT_GE(place.left(), lastRight) << "overlaps or comes before the control on its left";
    EXPECT_LE(place.right(), rig.header->width());
    EXPECT_GE(place.top(), 0);
    EXPECT_LE(place.bottom(), rig.header->height());
    lastRight = place.right();
    // An icon button has no text, so its tooltip must also be its accessible name or a screen
    // reader would have nothing to say. Keyboard reach is checked here too.
    if (c.tooltip) {
      auto* button = qobject_cast<QToolButton*>(w);
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->toolTip(), QString::fromUtf8(c.tooltip));
      EXPECT_EQ(button->accessibleName(), QString::fromUtf8(c.tooltip));
      EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus);
    }
  }
  EXPECT_EQ(rig.find<QLabel>(QStringLiteral("activeStatusCaption"))->text(), QStringLiteral("Active Status:"));
  EXPECT_EQ(rig.triggerWarning()->toolTip(), QStringLiteral("Needs a Trigger Node!"));
  EXPECT_EQ(rig.runButton()->text(), QStringLiteral("Run Now"));
  QPushButton* runs = rig.find<QPushButton>(QStringLiteral("recordedRunsButton"));
  EXPECT_EQ(runs->text(), QStringLiteral("Runs"));
  EXPECT_EQ(runs->toolTip(), QStringLiteral("Recorded runs"));

  // Tab walks through every enabled control, left to right.
  rig.choose(QStringLiteral("Daily Report"));
  // The switch is disabled without a trigger, and Tab passes over disabled widgets. Adding a cron
  // trigger to the chosen workflow brings the switch into the walk.
  rig.editor->addNode(NodeFactory::createNode({0, 0}, node_types::cronTrigger));
  QStringList reached;
  QWidget* first = rig.button("addWorkflowButton");
  first->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(test::waitUntil([&] { return first->hasFocus(); }));
  // Twelve controls take focus; the thirteenth step shows that Tab wraps round to the first. The
  // name is noted before each key press, so the list starts with the button focused above.
  for (int i = 0; i < 13; ++i) {
    reached.append(QApplication::focusWidget()->objectName());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  EXPECT_EQ(reached, (QStringList{"addWorkflowButton", "workflowChooser", "renameWorkflowButton", "saveWorkflowButton",
                                  "deleteWorkflowButton", "exportWorkflowButton", "importWorkflowButton",
                                  "activeSwitch", "fitToViewButton", "reloadWorkflowButton", "recordedRunsButton",
                                  "runNowButton", "addWorkflowButton"}));

  ASSERT_TRUE(rig.screenshot("editor-header-narrow.png"));

  // The header does not move any canvas itself here; it emits a request, and one click must give
  // exactly one.
  QSignalSpy fits(rig.header, &WorkflowHeader::fitToViewRequested);
  QTest::mouseClick(rig.button("fitToViewButton"), Qt::LeftButton);
  EXPECT_EQ(fits.count(), 1);
}

TEST(EditorHeaderTest, WithNoSavedWorkflowOnlyAddAndReloadWorkAndAddCreatesAndSelectsOne) {
  HeaderRig rig;
  // Before the store has answered, a spinner holds the chooser's place.
  EXPECT_EQ(rig.chooserShows()->objectName(), QStringLiteral("workflowListSpinner"));
  ASSERT_TRUE(test::waitUntil([&] { return rig.listSettled(); }));

  auto* empty = qobject_cast<QLabel*>(rig.chooserShows());
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->text(), QStringLiteral("Keine Workflows"));
  EXPECT_TRUE(empty->isVisible());
  // Kept as a list because it is checked twice: all of these are off with nothing loaded, and all
  // are on once Add has created a workflow.
  const char* disabled[] = {"renameWorkflowButton", "saveWorkflowButton", "deleteWorkflowButton",
                            "exportWorkflowButton", "fitToViewButton"};
  for (const char* name : disabled) EXPECT_FALSE(rig.button(name)->isEnabled()) << name;
  EXPECT_FALSE(rig.runButton()->isEnabled());
  EXPECT_FALSE(rig.activeSwitch()->isEnabled());
  EXPECT_TRUE(rig.triggerWarning()->isVisible());
  EXPECT_TRUE(rig.button("importWorkflowButton")->isEnabled());
  EXPECT_TRUE(rig.button("addWorkflowButton")->isEnabled());
  EXPECT_TRUE(rig.button("reloadWorkflowButton")->isEnabled());
  ASSERT_TRUE(rig.screenshot("editor-header-empty.png"));

  // Reload without a workflow still says so, briefly.
  QTest::mouseClick(rig.button("reloadWorkflowButton"), Qt::LeftButton);
  BottomNotice* reloaded = rig.noticeSaying(QStringLiteral("Workflow zurückgesetzt"));
  ASSERT_NE(reloaded, nullptr);
  EXPECT_EQ(reloaded->kind(), BottomNotice::Kind::plain);
  // The notice must have gone before Add is clicked, and the pointer is still usable at this point
  // because it was fetched just above.
  EXPECT_TRUE(test::waitUntil([&] { return !reloaded->isVisible(); }));  // a one-second notice

  QTest::mouseClick(rig.button("addWorkflowButton"), Qt::LeftButton);
  ASSERT_TRUE(rig.listHolds({QStringLiteral("Unnamed Workflow")}));
  EXPECT_TRUE(rig.editor->state().isLoaded());
  // The stack has moved from the "Keine Workflows" label to the drop-down itself, so the shown
  // widget and the chooser are the same object.
  EXPECT_EQ(rig.chooserShows(), rig.chooser());
  EXPECT_EQ(rig.chooser()->currentText(), QStringLiteral("Unnamed Workflow"));
  for (const char* name : disabled) EXPECT_TRUE(rig.button(name)->isEnabled()) << name;
  EXPECT_TRUE(rig.runButton()->isEnabled());
  EXPECT_FALSE(rig.activeSwitch()->isEnabled());  // still no trigger
}

TEST(EditorHeaderTest, AStoreThatCannotOpenShowsTheRedErrorSymbol) {
  const QString notAFile = test::freshDir(QStringLiteral("blocked"));  // a folder where the store file should be
  HeaderRig rig(notAFile);
  // A store that fails to open also ends the loading state, so this wait finishes and the error
  // page can be examined.
  ASSERT_TRUE(test::waitUntil([&] { return rig.listSettled(); }));
  QWidget* shown = rig.chooserShows();
  EXPECT_EQ(shown->objectName(), QStringLiteral("workflowListError"));
  EXPECT_TRUE(shown->isVisible());
  // The symbol carries no text of its own, so the cause has to be in the tooltip. Its wording is
  // left open.
  EXPECT_FALSE(shown->toolTip().isEmpty());
  // Red: its glyph is drawn in red and nothing else.
  const QImage symbol = shown->grab().toImage();
  // Strong red only: (230, 60, 60) counts, while rim pixels blended with the background may not.
  // More than 20 such pixels are needed, so a few stray ones do not pass for a glyph.
  int red = 0;
  for (int y = 0; y < symbol.height(); ++y)
    for (int x = 0; x < symbol.width(); ++x) {
      const QColor c = symbol.pixelColor(x, y);
      if (c.red() > 180 && c.green() < 110 && c.blue() < 110) ++red;
    }
  EXPECT_GT(red, 20);
}

// ---------------------------------------------------------------- chooser and activation

TEST(EditorHeaderTest, ChoosingAnActiveWorkflowShowsTheSwitchOnAndTheGreenDot) {
  HeaderRig rig;
  // The mail trigger points at the local machine, so a workflow stored as active does not depend
  // on a mail server elsewhere.
  const WorkflowGraph mail = graphOf(QStringLiteral("Mail Digest"),
                                     {{node_types::imapTrigger, {{"host", "127.0.0.1"}, {"port", "1"}}},
                                      {node_types::llmAgent, {}}});
  const WorkflowGraph plain = graphOf(QStringLiteral("Plain Text"), {{node_types::textInput, {}}});
  rig.store(mail, true);
  rig.store(plain, false);
  ASSERT_TRUE(rig.listHolds({QStringLiteral("Mail Digest"), QStringLiteral("Plain Text")}));

  // Nothing loaded yet: the hint, and no dot.
  EXPECT_EQ(rig.chooser()->currentIndex(), -1);
  EXPECT_EQ(rig.chooser()->placeholderText(), QStringLiteral("Select a Workflow..."));
  EXPECT_EQ(greenPixels(rig.chooser()->grab().toImage()), 0);

  rig.choose(QStringLiteral("Mail Digest"));
  // `choose` returns when the list closes, which may be before the graph is loaded, so the test
  // waits for the id to change.
  ASSERT_TRUE(test::waitUntil([&] { return rig.editor->state().graph.id == mail.id; }));
  // `mail` was built with its flag off and stored with `active` true. The loaded graph equals it
  // in everything but the flag, which shows that the flag comes from the stored row and not from
  // the graph as built.
  EXPECT_EQ(rig.editor->state().graph, mail.copyWith({.isActive = true}));
  EXPECT_TRUE(rig.activeSwitch()->isEnabled());
  EXPECT_TRUE(rig.activeSwitch()->isChecked());
  EXPECT_FALSE(rig.triggerWarning()->isVisible());
  EXPECT_EQ(rig.chooser()->currentText(), QStringLiteral("Mail Digest"));
  EXPECT_GT(greenPixels(rig.chooser()->grab().toImage()), 10);
  // In the open list, only the active entry carries the dot.
  rig.chooser()->showPopup();
  // The picture is taken of the viewport because `visualRect` gives rows in viewport coordinates.
  // Taken of the whole popup, its frame would shift every row that is cut out.
  QAbstractItemView* view = rig.chooser()->view();
  ASSERT_TRUE(test::waitUntil([&] { return view->isVisible(); }));
  const QImage listImage = view->viewport()->grab().toImage();
  EXPECT_TRUE(view->window()->grab().save(QStringLiteral(VANTRELL_SCREENSHOT_DIR "/editor-header-chooser-list.png")));
  for (int row = 0; row < rig.chooser()->count(); ++row) {
    const QRect entry = view->visualRect(view->model()->index(row, 0));
    // Both sides are booleans. "Mail Digest" must have more than 10 green pixels, and "Plain Text"
    // must not, so one comparison covers the dot's presence and its absence.
    const bool active = rig.chooser()->itemText(row) == QStringLiteral("Mail Digest");
    EXPECT_EQ(greenPixels(listImage.copy(entry)) > 10, active) << row;
  }
  // Closed here so that the next `choose` starts from a closed list and its wait for the list to
  // open means something.
  rig.chooser()->hidePopup();
  ASSERT_TRUE(rig.screenshot("editor-header.png"));

  // A workflow without any trigger: warning, and a switch that does nothing.
  rig.choose(QStringLiteral("Plain Text"));
  ASSERT_TRUE(test::waitUntil([&] { return rig.editor->state().graph.id == plain.id; }));
  EXPECT_FALSE(rig.activeSwitch()->isEnabled());
  EXPECT_FALSE(rig.activeSwitch()->isChecked());
  EXPECT_TRUE(rig.triggerWarning()->isVisible());
  EXPECT_EQ(greenPixels(rig.chooser()->grab().toImage()), 0);
  // Qt does not pass mouse clicks to a disabled widget, so neither the switch nor the graph's flag
  // may change.
  QTest::mouseClick(rig.activeSwitch(), Qt::LeftButton);
  EXPECT_FALSE(rig.editor->state().graph.isActive);
  ASSERT_TRUE(rig.screenshot("editor-header-no-trigger.png"));
}

TEST(EditorHeaderTest, AWorkflowWhoseOnlyTriggerIsMailCanBeSwitchedActiveAndBack) {
  HeaderRig rig;
  const WorkflowGraph mail = graphOf(QStringLiteral("Mail Only"),
                                     {{node_types::imapTrigger, {{"host", "127.0.0.1"}, {"port", "1"}}}});
  rig.store(mail, false);
  ASSERT_TRUE(rig.listHolds({QStringLiteral("Mail Only")}));
  rig.choose(QStringLiteral("Mail Only"));
  ASSERT_TRUE(rig.activeSwitch()->isEnabled());
  ASSERT_FALSE(rig.activeSwitch()->isChecked());

  // The second pass starts from the state the first one left, so the order is on, then off.
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "on" : "off");
    QTest::mouseClick(rig.activeSwitch(), Qt::LeftButton);
    // The editor and the switch follow the click at once and are checked directly. The stored row
    // and the chooser's entry follow later, so those checks below wait.
    EXPECT_EQ(rig.editor->state().graph.isActive, on);
    EXPECT_EQ(rig.activeSwitch()->isChecked(), on);
    // Stored, and the chooser's entry follows the stored flag.
    EXPECT_TRUE(test::waitUntil([&] {
      const std::optional<SavedWorkflow> row = awaitTask(rig.db->getWorkflowById(mail.id));
      return row && row->isActive == on;
    }));
    // The entry's flag comes through the live list, so it also proves that the write reached the
    // query the chooser is fed from, and not just the row.
    EXPECT_TRUE(test::waitUntil([&] {
      return rig.chooser()->currentData(WorkflowListModel::ActiveRole).toBool() == on;
    }));
  }
}

// A screen reader switches through the switch's accessible actions, and that
// does what a click does: the workflow is stored active and its trigger armed,
// then stored inactive and disarmed.
TEST(EditorHeaderTest, TheActivationSwitchThroughAccessibilityStoresTheFlagAndArmsTheTrigger) {
  HeaderRig rig;
  const QString watched = test::freshDir(QStringLiteral("watched"));
  const WorkflowGraph flow = graphOf(QStringLiteral("Watch Inbox"),
                                     {{node_types::folderWatcher, {{"path", watched.toStdString()}}}});
  // The automation service names an armed watch by workflow id, an underscore and node id. The
  // graph has one node, so the first key is the folder watcher's.
  const QString key = flow.id + QLatin1Char('_') + flow.nodes.keys().first();
  rig.store(flow, false);
  ASSERT_TRUE(rig.listHolds({QStringLiteral("Watch Inbox")}));
  rig.choose(QStringLiteral("Watch Inbox"));
  auto automation = rig.services.read(automationServiceProvider);

  // The interface belongs to Qt's accessibility layer and is not to be deleted here. It stands for
  // the same switch throughout, so one lookup serves every step.
  QAccessibleInterface* switchAccess = QAccessible::queryAccessibleInterface(rig.activeSwitch());
  ASSERT_NE(switchAccess, nullptr);
  QAccessibleActionInterface* actions = switchAccess->actionInterface();
  ASSERT_NE(actions, nullptr);
  EXPECT_EQ(switchAccess->text(QAccessible::Name), QStringLiteral("Active Status"));
  EXPECT_TRUE(switchAccess->state().checkable);
  EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));

  // Each step continues from the one before: off to on, on to off, then on again by the press
  // action, which must do the same as toggle. An equal action list run in another order would need
  // other `on` values.
  const struct {
    const char* name;
    QString action;
    bool on;
  } steps[] = {
      {"toggled on", QAccessibleActionInterface::toggleAction(), true},
      {"toggled off", QAccessibleActionInterface::toggleAction(), false},
      {"pressed on", QAccessibleActionInterface::pressAction(), true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    actions->doAction(step.action);
    EXPECT_EQ(switchAccess->state().checked, step.on);
    EXPECT_EQ(rig.editor->state().graph.isActive, step.on);
    // Storing and arming finish separately, hence two waits. Comparing `contains(key)` with
    // `step.on` covers both directions: the key has to appear after switching on and to vanish
    // after switching off.
    EXPECT_TRUE(test::waitUntil(
        [&] {
          const std::optional<SavedWorkflow> row = awaitTask(rig.db->getWorkflowById(flow.id));
          return row && row->isActive == step.on;
        }));
    EXPECT_TRUE(test::waitUntil([&] { return automation->armedWatchKeys().contains(key) == step.on; }))
        << automation->armedWatchKeys().join(", ").toStdString();
  }

  // A switch that is off limits stays as it is, whatever the action.
  rig.editor->loadWorkflow(graphOf(QStringLiteral("No Trigger"), {{node_types::textInput, {}}}));
  ASSERT_FALSE(rig.activeSwitch()->isEnabled());
  // An accessible action goes straight to the interface and is not held back by Qt the way a mouse
  // click on a disabled widget is. This checks that the switch itself respects being disabled.
  actions->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_FALSE(rig.activeSwitch()->isChecked());
  EXPECT_FALSE(rig.editor->state().graph.isActive);
}

// ---------------------------------------------------------------- save, reload, export, import

TEST(EditorHeaderTest, SaveStoresPendingEditsAndReloadDropsThem) {
  HeaderRig rig;
  const WorkflowGraph flow = graphOf(QStringLiteral("Edited"), {{node_types::textInput, {}}});
  rig.store(flow);
  ASSERT_TRUE(rig.listHolds({QStringLiteral("Edited")}));
  rig.choose(QStringLiteral("Edited"));

  // Adding a node changes the graph in the editor. The copy taken next is the reference for both
  // halves of the test: Save must store it, and Reload must come back to it.
  rig.editor->addNode(NodeFactory::createNode({500, 80}, node_types::saveFile));
  const WorkflowGraph saved = rig.editor->state().graph;
  QTest::mouseClick(rig.button("saveWorkflowButton"), Qt::LeftButton);
  BottomNotice* notice = rig.noticeSaying(QStringLiteral("Successfully saved Workflow to Database!"));
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->kind(), BottomNotice::Kind::success);
  EXPECT_LT(notice->geometry().bottom(), rig.window.height() - 1);  // floating above the edge
  // The window's first notice has its padding too (14 above and below the text).
  EXPECT_GE(notice->height(), notice->fontMetrics().height() + 28);
  // The stored text is parsed and compared as a whole graph, so the check covers nodes, settings
  // and positions and does not hang on how the JSON is laid out.
  EXPECT_EQ(parseWorkflowJson(awaitTask(rig.db->getWorkflowById(flow.id))->contentJson), saved);
  ASSERT_TRUE(rig.screenshot("editor-header-saved.png"));

  // A second edit that is not saved. Reload must drop this timer node but keep the save-file node,
  // since that one was stored above.
  rig.editor->addNode(NodeFactory::createNode({900, 80}, node_types::delayTimer));
  QTest::mouseClick(rig.button("reloadWorkflowButton"), Qt::LeftButton);
  notice = rig.noticeSaying(QStringLiteral("Workflow zurückgesetzt"));
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->kind(), BottomNotice::Kind::plain);
  EXPECT_EQ(rig.editor->state().graph, saved);
}

TEST(EditorHeaderTest, ExportSuggestsTheUnderscoredNameAndImportingItTwiceAddsTwoSelectedCopies) {
  HeaderRig rig;
  const WorkflowGraph report = graphOf(QStringLiteral("Daily Report"),
                                       {{node_types::textInput, {}}, {node_types::saveFile, {}}});
  rig.store(report);
  ASSERT_TRUE(rig.listHolds({QStringLiteral("Daily Report")}));
  rig.choose(QStringLiteral("Daily Report"));

  // The answers are a list with one entry per dialog, and each entry is itself a list of paths.
  // `{{file}}` therefore means: the next dialog returns this one file.
  const QString file = rig.dir + QStringLiteral("/Daily_Report.json");
  rig.dialogs->answers = {{file}};
  QTest::mouseClick(rig.button("exportWorkflowButton"), Qt::LeftButton);
  BottomNotice* notice = rig.noticeSaying(QStringLiteral("Workflow erfolgreich exportiert!"));
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->kind(), BottomNotice::Kind::success);
  // Asserted and not just expected, because the lines below index the first request.
  ASSERT_EQ(rig.dialogs->requests.size(), 1);
  EXPECT_EQ(rig.dialogs->requests[0].title, QStringLiteral("Export Workflow"));
  EXPECT_EQ(rig.dialogs->requests[0].suggestedName, QStringLiteral("Daily_Report.json"));
  ASSERT_TRUE(QFile::exists(file));

  QStringList importedIds;
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    rig.dialogs->answers = {{file}};
    // An import gets a new id, so a changed id is the sign that the new graph has replaced the old
    // one. In round 2 the name cannot tell them apart, as both copies are called the same.
    const QString previous = rig.editor->state().graph.id;
    QTest::mouseClick(rig.button("importWorkflowButton"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return rig.editor->state().graph.id != previous; }));
    notice = rig.noticeSaying(QStringLiteral("Workflow importiert!"));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->kind(), BottomNotice::Kind::success);
    const WorkflowGraph shown = rig.editor->state().graph;
    EXPECT_EQ(shown.name, QStringLiteral("Daily Report (Imported)"));
    EXPECT_FALSE(shown.isActive);
    EXPECT_NE(shown.id, report.id);
    EXPECT_FALSE(importedIds.contains(shown.id));
    EXPECT_EQ(shown.nodes.keys(), report.nodes.keys());  // node ids kept as in the file
    importedIds.append(shown.id);
    // Round 1 expects two names, the original and one copy. Round 2 expects three, with the
    // imported name in twice, so a second import that overwrote the first would fail here.
    QStringList names{QStringLiteral("Daily Report")};
    for (int i = 0; i < round; ++i) names.append(QStringLiteral("Daily Report (Imported)"));
    ASSERT_TRUE(rig.listHolds(names));
    // The new copy is the one the chooser shows.
    EXPECT_TRUE(
        test::waitUntil([&] { return rig.chooser()->currentData(WorkflowListModel::IdRole).toString() == shown.id; }));
  }
  EXPECT_EQ(rig.dialogs->requests.last().kind, QStringLiteral("open"));
}

// A first start can begin from a file: Import needs a store that answers,
// not a loaded workflow, and opens what it imported.
TEST(EditorHeaderTest, ImportWithNothingLoadedOpensTheImportedWorkflowAndNeedsAReadableStore) {
  const QString file = test::freshDir(QStringLiteral("import-first")) + QStringLiteral("/Mail_Sorter.json");
  {
    // The inner scope closes the file, which writes out its buffer before anything tries to import
    // it.
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(WorkflowCommands::exportText(
                  graphOf(QStringLiteral("Mail Sorter"), {{node_types::textInput, {}}, {node_types::saveFile, {}}}))
                  .toUtf8());
  }
  {
    // Each rig has a scope of its own, so the first is fully shut down before the second is built.
    HeaderRig rig;
    ASSERT_TRUE(test::waitUntil([&] { return rig.listSettled(); }));
    ASSERT_FALSE(rig.editor->state().isLoaded());
    QToolButton* import = rig.button("importWorkflowButton");
    ASSERT_TRUE(import->isEnabled());
    rig.dialogs->answers = {{file}};
    QTest::mouseClick(import, Qt::LeftButton);
    ASSERT_NE(rig.noticeSaying(QStringLiteral("Workflow importiert!")), nullptr);
    EXPECT_TRUE(rig.editor->state().isLoaded());
    EXPECT_EQ(rig.editor->state().graph.name, QStringLiteral("Mail Sorter (Imported)"));
    EXPECT_EQ(rig.editor->state().graph.nodes.size(), 2);
    ASSERT_TRUE(rig.listHolds({QStringLiteral("Mail Sorter (Imported)")}));
    EXPECT_EQ(rig.chooser()->currentText(), QStringLiteral("Mail Sorter (Imported)"));
    EXPECT_TRUE(rig.button("exportWorkflowButton")->isEnabled());
  }
  {
    // A folder where the store file should be: nothing to import into.
    HeaderRig rig(test::freshDir(QStringLiteral("import-blocked")));
    // Settled here means failed. Import stays off because there is no store to write the new
    // workflow to, whereas an empty but readable store leaves it on, as the block above shows.
    ASSERT_TRUE(test::waitUntil([&] { return rig.listSettled(); }));
    EXPECT_FALSE(rig.button("importWorkflowButton")->isEnabled());
  }
}

TEST(EditorHeaderTest, ImportOfAFileWithIntegerPositionsFailsAndOneWithoutNameIsCalledNull) {
  const WorkflowGraph source = graphOf(QStringLiteral("Source"), {{node_types::textInput, {}}});
  const QString exported = toJsonText(source, kExportJsonIndent);
  // Guards the first case: its file is made by replacing "120.0", the x of the single node. If the
  // number were written in another way, nothing would be replaced and the case would import a
  // valid file.
  ASSERT_TRUE(exported.contains(QStringLiteral("120.0")));
  // Built from the map and not by cutting text, so the file stays valid JSON and lacks nothing but
  // the name. The import then succeeds, and the name becomes the word "null" with the usual
  // suffix.
  nlohmann::ordered_json nameless = source.toMap();
  nameless.erase("name");

  struct Case {
    const char* what;
    QString fileText;
    QString notice;
    BottomNotice::Kind kind;
    std::optional<QString> importedName;  // none: nothing imported
  } cases[] = {
      {"positions written as integers", QString(exported).replace(QStringLiteral("120.0"), QStringLiteral("120")),
       QStringLiteral("Fehler beim Import: Ungültiges Format"), BottomNotice::Kind::error, std::nullopt},
      {"no name member", jsonText(nameless, kExportJsonIndent), QStringLiteral("Workflow importiert!"),
       BottomNotice::Kind::success, QStringLiteral("null (Imported)")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeaderRig rig;
    rig.store(graphOf(QStringLiteral("Kept"), {{node_types::textInput, {}}}));
    ASSERT_TRUE(rig.listHolds({QStringLiteral("Kept")}));
    rig.choose(QStringLiteral("Kept"));
    // A copy of the whole editor state, so that a refused import can be shown to have changed
    // nothing: not the graph, and not any other field either.
    const WorkflowState before = rig.editor->state();

    const QString file = rig.dir + QStringLiteral("/import.json");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(c.fileText.toUtf8());
    // Closed by hand because `out` is still in scope when the import reads the file; unwritten
    // buffer contents would be missing.
    out.close();
    rig.dialogs->answers = {{file}};
    QTest::mouseClick(rig.button("importWorkflowButton"), Qt::LeftButton);
    BottomNotice* notice = rig.noticeSaying(c.notice);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->kind(), c.kind);
    if (c.importedName) {
      EXPECT_EQ(rig.editor->state().graph.name, *c.importedName);
      EXPECT_TRUE(rig.listHolds({QStringLiteral("Kept"), *c.importedName}));
    } else {
      EXPECT_EQ(rig.editor->state(), before);
      // Reads the store afresh, since an unchanged live list could also mean that it has not
      // caught up yet.
      EXPECT_EQ(rig.storedNames(), QStringList{QStringLiteral("Kept")});
    }
  }
}

// ---------------------------------------------------------------- dialogs

TEST(EditorHeaderTest, RenameDialogIsPrefilledAndFocusedCancelKeepsTheNameAndEnterOrSaveRenames) {
  HeaderRig rig;
  const WorkflowGraph flow = graphOf(QStringLiteral("Old Name"), {{node_types::textInput, {}}});
  rig.store(flow);
  ASSERT_TRUE(rig.listHolds({QStringLiteral("Old Name")}));
  rig.choose(QStringLiteral("Old Name"));

  // The steps build on each other: the field is prefilled with "Old Name" in the first two and
  // with "Morning Mail" in the third. The spaces typed round "Morning Mail" must be gone from the
  // stored name.
  struct Step {
    const char* how;  // "cancel", "enter" or "save"
    QString typed;
    QString nameAfter;
  } steps[] = {
      {"cancel", QStringLiteral("Ignored"), QStringLiteral("Old Name")},
      {"enter", QStringLiteral("  Morning Mail  "), QStringLiteral("Morning Mail")},
      {"save", QStringLiteral("Evening Mail"), QStringLiteral("Evening Mail")},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.how);
    const QString before = rig.editor->state().graph.name;
    QTest::mouseClick(rig.button("renameWorkflowButton"), Qt::LeftButton);
    auto* dialog = rig.openDialog<TextInputDialog>(QStringLiteral("renameWorkflowDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Rename Workflow"));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Rename Workflow"));
    QLineEdit* field = dialog->field();
    EXPECT_EQ(field->text(), before);
    EXPECT_TRUE(test::waitUntil([&] { return field->hasFocus(); }));
    auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("dialogCancel"));
    auto* save = dialog->findChild<QPushButton*>(QStringLiteral("dialogConfirm"));
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(save->text(), QStringLiteral("Save"));
    if (QString::fromLatin1(s.how) == QStringLiteral("enter")) {
      EXPECT_TRUE(dialog->grab().save(QStringLiteral(VANTRELL_SCREENSHOT_DIR "/dialog-rename.png")));
    }

    // A closed dialog may delete itself, which would leave `dialog` dangling. The guarded pointer
    // turns null instead, and has to be taken before the key or click that closes it.
    QPointer<TextInputDialog> open(dialog);
    // With everything selected, the first typed character replaces the old name; otherwise the new
    // text would be added to it.
    field->selectAll();
    QTest::keyClicks(field, s.typed);
    const QString how = QString::fromLatin1(s.how);
    if (how == QStringLiteral("cancel")) QTest::mouseClick(cancel, Qt::LeftButton);
    if (how == QStringLiteral("enter")) QTest::keyClick(field, Qt::Key_Return);
    if (how == QStringLiteral("save")) QTest::mouseClick(save, Qt::LeftButton);
    // Closed at once, without waiting for the write.
    EXPECT_TRUE(open.isNull() || !open->isVisible());
    // The editor has the new name as soon as the dialog is closed, so it is read without waiting.
    // The list and the row come after the write, which is why `listHolds` stands before the last
    // two checks.
    EXPECT_EQ(rig.editor->state().graph.name, s.nameAfter);
    EXPECT_TRUE(rig.listHolds({s.nameAfter}));
    EXPECT_EQ(rig.chooser()->currentText(), s.nameAfter);
    EXPECT_EQ(awaitTask(rig.db->getWorkflowById(flow.id))->name, s.nameAfter);
  }
}

TEST(EditorHeaderTest, DeleteAsksFirstCancelKeepsTheWorkflowAndTheRedDeleteRemovesIt) {
  HeaderRig rig;
  const WorkflowGraph doomed = graphOf(QStringLiteral("Daily Report"), {{node_types::textInput, {}}});
  rig.store(doomed);
  // A second workflow shows that just the chosen one is removed, and that the editor does not move
  // on to another entry after the deletion.
  rig.store(graphOf(QStringLiteral("Other"), {{node_types::textInput, {}}}));
  ASSERT_TRUE(rig.listHolds({QStringLiteral("Daily Report"), QStringLiteral("Other")}));
  rig.choose(QStringLiteral("Daily Report"));

  // Cancel comes first, as it must leave the workflow in place for the second pass to delete.
  for (const bool confirm : {false, true}) {
    SCOPED_TRACE(confirm ? "Delete" : "Cancel");
    QTest::mouseClick(rig.button("deleteWorkflowButton"), Qt::LeftButton);
    auto* dialog = rig.openDialog<ConfirmDialog>(QStringLiteral("deleteWorkflowDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Delete Workflow?"));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("dialogText"))->text(),
              QStringLiteral("Do You really want to delete 'Daily Report'?"));
    auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("dialogCancel"));
    auto* remove = dialog->findChild<QPushButton*>(QStringLiteral("dialogConfirm"));
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(remove->text(), QStringLiteral("Delete"));
    // The Delete button is red.
    const QColor face = remove->grab().toImage().pixelColor(remove->width() / 2, 3);
    EXPECT_GT(face.red(), 180);
    EXPECT_LT(face.green(), 80);
    if (!confirm) {
      EXPECT_TRUE(dialog->grab().save(QStringLiteral(VANTRELL_SCREENSHOT_DIR "/dialog-delete.png")));
    }

    QPointer<ConfirmDialog> open(dialog);
    QTest::mouseClick(confirm ? remove : cancel, Qt::LeftButton);
    // This dialog stays open until the deletion has ended, so unlike the rename dialog its closing
    // is waited for. That also lets the row be read straight after the loop.
    ASSERT_TRUE(test::waitUntil([&] { return open.isNull() || !open->isVisible(); }));
    if (!confirm) {
      EXPECT_EQ(rig.editor->state().graph.id, doomed.id);
      EXPECT_TRUE(awaitTask(rig.db->getWorkflowById(doomed.id)).has_value());
    }
  }
  // The dialog closed once the row was gone.
  EXPECT_FALSE(awaitTask(rig.db->getWorkflowById(doomed.id)).has_value());
  // With nothing loaded the editor holds a placeholder graph whose name is the text checked next.
  EXPECT_FALSE(rig.editor->state().isLoaded());
  EXPECT_EQ(rig.editor->state().graph.name, QStringLiteral("No Workflow selected"));
  ASSERT_TRUE(rig.listHolds({QStringLiteral("Other")}));
  EXPECT_EQ(rig.chooser()->currentIndex(), -1);  // the hint
  EXPECT_FALSE(rig.button("deleteWorkflowButton")->isEnabled());
  ASSERT_TRUE(rig.screenshot("editor-header-hint.png"));
}

TEST(ConfirmDialogTest, ButtonsStayOffAndEscapeIsIgnoredUntilTheActionEndsThenItCloses) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "action fails" : "action succeeds");
    QWidget owner;
    owner.show();
    // Stands in for slow work: the action suspends until this object's signal is emitted, so the
    // test decides exactly how long the dialog is busy.
    NotifierBase gate;  // the action's work ends when this fires
    // Created on the heap because it deletes itself after closing; the last check of the loop
    // relies on that.
    auto* dialog = new ConfirmDialog({.title = QStringLiteral("Clear?"),
                                      .text = QStringLiteral("Really?"),
                                      .confirmText = QStringLiteral("Clear"),
                                      .destructive = true},
                                     &owner);
    int runs = 0;
    // In a coroutine lambda the captures live in the lambda object, not in the coroutine's own
    // frame. The dialog must hold on to the action until its task has ended, and `gate` and `runs`
    // must outlive it too.
    dialog->setAction([&gate, &runs, fails]() -> QCoro::Task<void> {
      ++runs;
      co_await qCoro(&gate, &NotifierBase::changed);
      // Thrown after the wait, so the failure reaches the dialog from a task that was already
      // running and not from the call that started it.
      if (fails) throw AppError(QStringLiteral("disk full"));
    });
    QSignalSpy confirmed(dialog, &ConfirmDialog::confirmed);
    QSignalSpy finished(dialog, &QDialog::finished);
    QPointer<ConfirmDialog> open(dialog);
    dialog->open();
    ASSERT_TRUE(test::waitUntil([&] { return dialog->isVisible(); }));
    auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("dialogCancel"));
    auto* clear = dialog->findChild<QPushButton*>(QStringLiteral("dialogConfirm"));

    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_EQ(confirmed.count(), 1);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_FALSE(clear->isEnabled());
    // The action is suspended at this point. Neither Escape nor a second click may close the
    // dialog or start another run, so `runs` stays at 1.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(runs, 1);

    emit gate.changed();
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 1; }));
    // The first argument of the first `finished` signal is the result code. A failed action still
    // closes the dialog, but as rejected, which lets a caller tell the two endings apart.
    EXPECT_EQ(finished.first().first().toInt(), fails ? QDialog::Rejected : QDialog::Accepted);
    EXPECT_TRUE(test::waitUntil([&] { return open.isNull(); }));  // deletes itself once closed
  }
}

// ---------------------------------------------------------------- run by hand

TEST(EditorHeaderTest, RunNowWaitsForTheModelThenRunsAndTheHighlightsFollowEachNode) {
  HeaderRig rig;
  auto settings = rig.services.read(settingsProvider);
  // Set before the model path, so that the load starts with the small context already in place.
  settings->setContextWindow(256);
  settings->setModelPath(QStringLiteral(VANTRELL_TINY_LLAMA_PATH));

  // Random weights rarely stop by themselves: a text that fills most of the
  // small context keeps the answer short.
  const QString userData = QStringLiteral("Cats sleep a lot.") + QStringLiteral(" story").repeated(190);
  WorkflowGraph flow = graphOf(QStringLiteral("Two Steps"), {{node_types::textInput, {{"text", userData.toStdString()}}},
                                                             {node_types::llmAgent, {}}});
  // Relies on `graphOf` adding nodes in the order listed: the text node first, the agent second.
  const QString text = flow.nodes.keys()[0];
  const QString llm = flow.nodes.keys()[1];
  Edge edge;
  edge.id = newUuid();
  edge.sourceNodeId = text;
  // Port ids are the node's id with a suffix. The edge leads from the text node's output to the
  // agent's user input, which also fixes the order of the run: text, then agent.
  edge.sourcePortId = text + QStringLiteral("_out_text");
  edge.targetNodeId = llm;
  edge.targetPortId = llm + QStringLiteral("_in_usr");
  flow.edges.insert(edge.id, edge);
  rig.store(flow);
  ASSERT_TRUE(rig.listHolds({QStringLiteral("Two Steps")}));
  rig.choose(QStringLiteral("Two Steps"));
  // Gives the refused press something to clear. Without it, the check for an empty `failedNodeId`
  // below would hold even if the press left old marks alone.
  rig.editor->setFailedNode(llm);  // left over from an earlier run

  // The model is not loaded yet: the press starts its load and is refused.
  QTest::mouseClick(rig.runButton(), Qt::LeftButton);
  BottomNotice* notice = rig.noticeSaying(QStringLiteral("KI-Modell lädt noch... Bitte einen Moment warten."));
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->kind(), BottomNotice::Kind::plain);
  EXPECT_FALSE(rig.editor->state().failedNodeId);
  EXPECT_FALSE(rig.editor->state().executingNodeId);
  auto log = rig.services.read(logServiceProvider);
  // Log entries may still be queued, so they are flushed before the store is read. An empty result
  // then means that nothing was logged, not that it had yet to be written.
  awaitTask(log->flush());
  EXPECT_TRUE(awaitTask(rig.db->getAllLogs()).isEmpty());  // nothing ran

  // Waits for the load that is under way to deliver an engine, so the second press is not refused.
  ASSERT_NE(awaitTask(rig.services.read(aiEngineProvider)->future()), nullptr);
  QStringList highlights;
  QObject::connect(rig.editor.get(), &NotifierBase::changed, rig.header, [&] {
    const WorkflowState& s = rig.editor->state();
    // Reduces the state to one word, a running node taking precedence over a failed one.
    // Notifications that leave the word unchanged are skipped, so the list holds changes of
    // highlight and not the number of signals.
    const QString now = s.executingNodeId ? QStringLiteral("run:") + *s.executingNodeId
                        : s.failedNodeId  ? QStringLiteral("fail:") + *s.failedNodeId
                                          : QStringLiteral("-");
    if (highlights.isEmpty() || highlights.last() != now) highlights.append(now);
  });
  QTest::mouseClick(rig.runButton(), Qt::LeftButton);
  // Cleared first, then each node in turn while it runs.
  const QStringList expected{"-", "run:" + text, "-", "run:" + llm, "-"};
  // For a clean run the list has five entries: cleared, text node, cleared, agent, cleared. A
  // failure would show up as a "fail:" entry.
  EXPECT_TRUE(test::waitUntil([&] { return highlights == expected; })) << highlights.join(", ").toStdString();

  // The highlight goes out before the run's last work has to be finished, so the task is awaited
  // and then the log flushed. Only then can the closing message be expected as the last row.
  awaitTask(waitForDetachedTasks());
  awaitTask(log->flush());
  const QList<ExecutionLog> logs = awaitTask(rig.db->getAllLogs());
  ASSERT_FALSE(logs.isEmpty());
  EXPECT_EQ(logs.first().message, QStringLiteral("🚀 Starte Workflow: Two Steps"));
  EXPECT_EQ(logs.last().message, QStringLiteral("✅ Workflow erfolgreich beendet."));
  for (const ExecutionLog& l : logs) EXPECT_EQ(l.workflowId, flow.id);
}

// "Run Now" on a folder watch: the folder is no file to read, so the header
// asks for a sample file and runs as if the watcher had seen it; cancelled,
// nothing runs.
// The loading notice is said only while a load runs: with no model chosen, or
// after a failed load, the notice says which, and nothing runs.
TEST(EditorHeaderTest, RunNowWithoutAModelOrAfterAFailedLoadSaysWhichInsteadOfLoading) {
  const QString broken = test::freshDir(QStringLiteral("broken-model")) + QStringLiteral("/broken.gguf");
  {
    // Plain text under a model's file name: the path exists, so the load gets as far as reading it
    // and fails there.
    QFile out(broken);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("not a model at all");
  }
  struct Case {
    const char* what;
    QString modelPath;
    QString noticeStart;
  };
  const Case cases[] = {
      {"no model chosen", QString(), QStringLiteral("Please select a model in the settings.")},
      {"a failed load", broken, QStringLiteral("The model could not be loaded: ")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeaderRig rig;
    rig.services.read(settingsProvider)->setModelPath(c.modelPath);
    rig.store(graphOf(QStringLiteral("One Step"), {{node_types::textInput, {}}}));
    ASSERT_TRUE(rig.listHolds({QStringLiteral("One Step")}));
    rig.choose(QStringLiteral("One Step"));
    // Waits until the load has failed, so that the press meets the error and not a load still in
    // progress, which would bring the loading notice instead. With an empty path no load is
    // awaited.
    if (!c.modelPath.isEmpty()) {
      auto engine = rig.services.read(aiEngineProvider);
      ASSERT_TRUE(test::waitUntil([&] { return engine->state().hasError(); }));
    }
    QTest::mouseClick(rig.runButton(), Qt::LeftButton);
    // Takes whatever notice appears and does not wait for one particular text, so a wrong message
    // is reported with its wording and not as a bare timeout.
    BottomNotice* notice = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
      notice = BottomNotice::current(&rig.window);
      return notice && notice->isVisible();
    }));
    EXPECT_TRUE(notice->text().startsWith(c.noticeStart)) << notice->text().toStdString();
    EXPECT_NE(notice->text(), QStringLiteral("KI-Modell lädt noch... Bitte einen Moment warten."));
    if (!c.modelPath.isEmpty()) EXPECT_GT(notice->text().size(), c.noticeStart.size());  // with the reason
    auto log = rig.services.read(logServiceProvider);
    awaitTask(log->flush());
    EXPECT_TRUE(awaitTask(rig.db->getAllLogs()).isEmpty());  // nothing ran
  }
}

TEST(EditorHeaderTest, RunNowOfAFolderWatchAsksForASampleFileAndRunsWithIt) {
  HeaderRig rig;
  auto settings = rig.services.read(settingsProvider);
  settings->setContextWindow(256);
  settings->setModelPath(QStringLiteral(VANTRELL_TINY_LLAMA_PATH));
  // No node of this workflow uses the model, but a press of Run Now is refused while none is
  // ready, so it has to be loaded first.
  ASSERT_NE(awaitTask(rig.services.read(aiEngineProvider)->future()), nullptr);

  const QString inbox = test::freshDir(QStringLiteral("inbox"));
  const QString sample = test::freshDir(QStringLiteral("samples")) + QStringLiteral("/letter.txt");
  {
    QFile f(sample);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Dear customer");
  }
  // A path in a new folder, so the file's appearance later on is the sign that the run reached its
  // last node.
  const QString copy = test::freshDir(QStringLiteral("out")) + QStringLiteral("/copy.txt");
  WorkflowGraph flow = graphOf(QStringLiteral("Inbox Copy"), {{node_types::folderWatcher, {{"path", inbox.toStdString()}}},
                                                              {node_types::readFile, {}},
                                                              {node_types::saveFile, {{"path", copy.toStdString()}}}});
  const QStringList ids = flow.nodes.keys();
  // Fills an edge in the order id, source node, source port, target node, target port, and makes
  // each port id by adding the suffix to its node's id.
  const auto join = [&](const QString& from, const QString& out, const QString& to, const QString& in) {
    Edge edge{newUuid(), from, from + out, to, to + in};
    flow.edges.insert(edge.id, edge);
  };
  // Watcher to reader to saver: the first edge carries a path, the second the text read from it.
  join(ids[0], QStringLiteral("_out_path"), ids[1], QStringLiteral("_in_path"));
  join(ids[1], QStringLiteral("_out_txt"), ids[2], QStringLiteral("_in_txt"));
  rig.store(flow);
  ASSERT_TRUE(rig.listHolds({QStringLiteral("Inbox Copy")}));
  rig.choose(QStringLiteral("Inbox Copy"));
  auto log = rig.services.read(logServiceProvider);

  // Cancelled: asked, nothing ran.
  rig.dialogs->answers = {QStringList()};
  QTest::mouseClick(rig.runButton(), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return rig.dialogs->requests.size() == 1; }));
  EXPECT_EQ(rig.dialogs->requests[0].title, QStringLiteral("Run with a sample file"));
  // Started work is awaited and the log flushed before the store is read, so a run begun in spite
  // of the cancel would be seen.
  awaitTask(waitForDetachedTasks());
  awaitTask(log->flush());
  EXPECT_TRUE(awaitTask(rig.db->getAllLogs()).isEmpty());

  // A sample chosen: the watcher passes it on, the run goes through.
  rig.dialogs->answers = {{sample}};
  QTest::mouseClick(rig.runButton(), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(copy); }));
  // The file can exist before it has been written in full, so the run is awaited before its
  // contents are compared.
  awaitTask(waitForDetachedTasks());
  // One request from the cancelled press and one from this press: the run asks for a sample once,
  // not once per node.
  EXPECT_EQ(rig.dialogs->requests.size(), 2);
  QFile written(copy);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), QByteArray("Dear customer"));
  EXPECT_FALSE(rig.editor->state().failedNodeId) << rig.editor->state().failedError.toStdString();
  awaitTask(log->flush());
  const QList<ExecutionLog> logs = awaitTask(rig.db->getAllLogs());
  ASSERT_FALSE(logs.isEmpty());
  EXPECT_EQ(logs.last().message, QStringLiteral("✅ Workflow erfolgreich beendet."));
}

}  // namespace
}  // namespace vantrell
