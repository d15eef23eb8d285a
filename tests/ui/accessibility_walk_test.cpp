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
#include <QScrollBar>
#include <QTabBar>
#include <QTextEdit>

#include <gtest/gtest.h>

using namespace vantrell;
using test::MainWindowFixture;

namespace {

bool interactive(QWidget* w) {
  if (qobject_cast<QScrollBar*>(w)) return false;  // the view it scrolls is named
  // A table's header is part of the table; the table takes the focus.
  if (qobject_cast<QHeaderView*>(w) && qobject_cast<QAbstractItemView*>(w->parentWidget())) return false;
  // The line edit inside a combo box or spin box belongs to it.
  QWidget* parent = w->parentWidget();
  if (parent && (qobject_cast<QComboBox*>(parent) || qobject_cast<QAbstractSpinBox*>(parent))) return false;
  if (auto* text = qobject_cast<QTextEdit*>(w)) return !text->isReadOnly() || (w->focusPolicy() & Qt::TabFocus);
  if (auto* text = qobject_cast<QPlainTextEdit*>(w)) return !text->isReadOnly() || (w->focusPolicy() & Qt::TabFocus);
  return qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
         qobject_cast<QAbstractSlider*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
         qobject_cast<QAbstractItemView*>(w) || qobject_cast<QTabBar*>(w) || qobject_cast<QGraphicsView*>(w);
}

QString describe(QWidget* w) {
  return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
}

// Every shown, enabled control under root (and inside the widgets that
// graphics views host), each checked once.
void walk(QWidget* root, const QString& where, QStringList& faults, QSet<QWidget*>& seen) {
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (QWidget* w : widgets) {
    if (seen.contains(w) || !w->isVisible() || !w->isEnabled()) continue;
    seen.insert(w);
    if (auto* view = qobject_cast<QGraphicsView*>(w); view && view->scene())
      for (QGraphicsItem* item : view->scene()->items())
        if (item->isWidget() && item->isVisible())
          if (auto* proxy = dynamic_cast<QGraphicsProxyWidget*>(item); proxy && proxy->widget())
            walk(proxy->widget(), where, faults, seen);
    if (!interactive(w)) continue;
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
    if (!(w->focusPolicy() & Qt::TabFocus) && !partOfField)
      faults << where + QStringLiteral(": ") + describe(w) + QStringLiteral(" cannot be reached with Tab");
  }
}

QStringList walkAll(QWidget* root, const QString& where) {
  QStringList faults;
  QSet<QWidget*> seen;
  walk(root, where, faults, seen);
  return faults;
}

// Lets the queued work of a step (layouts, a page's first rows) run.
void settle() {
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Whether the named widget below root is shown and can be used.
bool usable(QWidget* root, const char* name) {
  auto* w = root->findChild<QWidget*>(QString::fromLatin1(name));
  return w && w->isVisible() && w->isEnabled();
}

// A workflow holding one node of every type, in a row.
WorkflowGraph everyNodeType() {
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

TEST(AccessibilityWalkTest, EveryControlOfEveryPageIsNamedAndReachableWithTab) {
  MainWindowFixture f(true);
  f.window()->resize(1400, 900);
  // A bookshelf, selected, so that the knowledge page shows its import,
  // delete and search controls too.
  const qint64 shelf = test::awaitTask(f.container().read(knowledgeControllerProvider)->createCollection("Walk"));
  f.container().read(selectedCollectionIdProvider)->set(shelf);
  QStringList faults;
  for (const QString& path : {QStringLiteral("/chats"), QStringLiteral("/workflows"), QStringLiteral("/execution"),
                              QStringLiteral("/knowledge"), QStringLiteral("/settings")}) {
    f.router().go(path);
    settle();
    // The shelf's controls come with its rows, which a busy machine reads later.
    if (path == QStringLiteral("/knowledge")) {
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
  for (int tab = 0; tab < trainer->tabBar()->count(); ++tab) {
    trainer->tabBar()->setCurrentIndex(tab);
    settle();
    faults += walkAll(f.window(), QStringLiteral("/trainer tab ") + trainer->tabBar()->tabText(tab));
  }

  // The quick-chat window.
  f.shell()->quickChat();
  HostWindow* chat = f.platform->windows().window(*f.shell()->quickChatHandle());
  ASSERT_NE(chat, nullptr);
  ASSERT_TRUE(test::waitUntil([&] { return WindowInstance::of(*chat) != nullptr; }));
  settle();
  faults += walkAll(chat, QStringLiteral("quick chat"));

  EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

TEST(AccessibilityWalkTest, OnboardingAndTheSharedDialogsAreNamedAndReachableWithTab) {
  QStringList faults;
  {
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
  confirm->open();
  settle();
  faults += walkAll(confirm, QStringLiteral("confirm dialog"));
  confirm->reject();
  auto* input = new TextInputDialog({.title = QStringLiteral("Name"), .placeholder = QStringLiteral("a name")}, &parent);
  input->open();
  settle();
  faults += walkAll(input, QStringLiteral("text input dialog"));
  input->reject();
  RecipeBuilderDialog recipe(QStringLiteral("notes.txt"), &parent);
  recipe.show();
  settle();
  faults += walkAll(&recipe, QStringLiteral("recipe dialog"));
  EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
