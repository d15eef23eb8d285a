/*
 * Drives the main window through its sidebar, tray menu and router and checks where each action
 * lands. Apart from two cases, the tests build a MainWindowFixture, where false leads to
 * onboarding and true goes straight to the shell, and reach the window, router and container
 * through it. Results that need the event loop, such as animations, focus or the exit, are polled
 * with test::waitUntil. The two remaining cases start the built program as a child process,
 * because its exit status and the handling of signals can only be seen from outside.
 */
#include "local_instances.h"
#include "main_window_fixture.h"
#include "wait_until.h"

#include "startup/router_providers.h"

#include "core/detach.h"
#include "platform/desktop/single_instance.h"
#include "platform/desktop/tray_icon.h"
#include "settings/settings_notifier.h"
#include "ui/shell/branch_stack.h"
#include "ui/shell/nav_item.h"
#include "ui/shell/sidebar.h"

#include <QAccessible>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include "chat/quick_chat_providers.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

#include <csignal>

using namespace vantrell;
using test::MainWindowFixture;

namespace {

void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center()); }

// Whether process pid has its own handler for signal sig (its SigCgt mask).
bool catchesSignal(qint64 pid, int sig) {
  // A pid without such an entry gives false, the same answer as a process without a handler, so
  // callers can't tell the two apart.
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return false;
  // The mask is hexadecimal with signal 1 in the lowest bit, so signal n sits at bit n - 1.
  // SIGTERM is 15 on Linux: a mask of 4000 shifted right by 14 leaves 1, so the result is true.
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("SigCgt:")) return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (sig - 1)) & 1;
  return false;
}

TEST(ShellTest, FirstStartShowsOnboardingAndEveryLocationRedirectsThere) {
  MainWindowFixture f(false);
  EXPECT_EQ(f.router().location(), "/onboarding");
  EXPECT_EQ(f.app()->currentPage(), f.app()->onboarding());
  // This location opens normally once onboarding is done, so ending at onboarding shows a redirect
  // and not an unknown path.
  f.router().go("/workflows");
  EXPECT_EQ(f.router().location(), "/onboarding");
  EXPECT_EQ(f.app()->currentPage(), f.app()->onboarding());
}

TEST(ShellTest, CompletingOnboardingLandsOnChatsAndOnboardingRedirectsThere) {
  MainWindowFixture f(false);
  // No go() follows, so the move to the chats has to come from the changed onboarding state
  // itself.
  test::awaitTask(f.container().read(onboardingProvider)->completeOnboarding());
  EXPECT_EQ(f.router().location(), "/chats");
  EXPECT_EQ(f.app()->currentPage(), f.shell());
  // Branches are numbered in sidebar order from 0, so 1 is the conversations entry.
  EXPECT_EQ(f.shell()->currentBranchIndex(), 1);
  EXPECT_TRUE(f.shell()->sidebar()->items()[1]->isSelected());
  f.router().go("/onboarding");
  EXPECT_EQ(f.router().location(), "/chats");
}

TEST(ShellTest, SkippingTheSetupGoesToTheSettings) {
  MainWindowFixture f(false);
  // The button is looked up by object name; renaming it in the onboarding screen breaks this case.
  click(f.app()->onboarding()->findChild<QPushButton*>("onboardingSkip"));
  ASSERT_TRUE(test::waitUntil([&] { return f.router().location() == "/settings"; }));
  EXPECT_EQ(f.app()->currentPage(), f.shell());
  EXPECT_EQ(f.shell()->currentBranchIndex(), 5);
}

TEST(ShellTest, MainWindowOptions) {
  MainWindowFixture f(true);
  HostWindow* w = f.window();
  EXPECT_EQ(w->windowTitle(), "Vantrell");
  EXPECT_EQ(w->size(), QSize(1200, 800));
  // The minimum equals the starting size, so the window can grow but not shrink below it.
  EXPECT_EQ(w->minimumSize(), QSize(1200, 800));
  EXPECT_TRUE(w->preventClose());
  EXPECT_TRUE(w->isVisible());
  EXPECT_FALSE(w->windowFlags() & Qt::FramelessWindowHint);
}

TEST(ShellTest, BranchStateSurvivesSwitching) {
  MainWindowFixture f(true);
  auto items = f.shell()->sidebar()->items();
  const QStringList labels = {"Execution Dashboard", "Conversations", "Knowledge Base",
                              "Workflows", "Trainer Workspace", "System Settings"};
  // Pins the order of the entries, which other cases rely on when they address items and branches
  // by number.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(items[i]->label(), labels[i]);

  click(items[3]);
  EXPECT_EQ(f.router().location(), "/workflows");
  QWidget* workflows = f.shell()->branch(3)->currentScreen();
  ASSERT_NE(workflows, nullptr);
  EXPECT_EQ(workflows->objectName(), "WorkflowCanvas");
  // Marks this very object. A rebuilt screen would lack the property, even if it happened to get
  // the same address and so passed the pointer comparison below.
  workflows->setProperty("touched", true);

  click(items[1]);
  EXPECT_EQ(f.shell()->currentBranchIndex(), 1);
  EXPECT_EQ(f.shell()->branch(1)->currentScreen()->objectName(), "ChatScreen");
  click(items[3]);
  EXPECT_EQ(f.shell()->currentBranchIndex(), 3);
  EXPECT_EQ(f.shell()->branch(3)->currentScreen(), workflows);
  EXPECT_TRUE(workflows->property("touched").toBool());
  EXPECT_TRUE(items[3]->isSelected());
  EXPECT_FALSE(items[1]->isSelected());
}

// Assistive technology and the keyboard reach the entries as named buttons,
// also while the sidebar is collapsed and the labels are hidden.
TEST(ShellTest, SidebarEntriesAreNamedButtonsThatTheKeyboardAndScreenReadersCanPress) {
  MainWindowFixture f(true);
  Sidebar* sidebar = f.shell()->sidebar();
  const QList<NavItem*> items = sidebar->items();
  // Collapsing first hides the labels, so the accessible names checked below can't depend on
  // visible text.
  click(sidebar->toggleButton());
  ASSERT_TRUE(test::waitUntil([&] { return sidebar->width() == Sidebar::kCollapsedWidth; }));
  QAccessibleInterface* toggle = QAccessible::queryAccessibleInterface(sidebar->toggleButton());
  EXPECT_EQ(toggle->text(QAccessible::Name), QStringLiteral("Toggle sidebar"));

  QAccessibleInterface* knowledge = QAccessible::queryAccessibleInterface(items[2]);
  ASSERT_NE(knowledge, nullptr);
  EXPECT_EQ(knowledge->role(), QAccessible::Button);
  EXPECT_EQ(knowledge->text(QAccessible::Name), QStringLiteral("Knowledge Base"));
  ASSERT_NE(knowledge->actionInterface(), nullptr);
  knowledge->actionInterface()->doAction(QAccessibleActionInterface::pressAction());  // an animated click
  // An animated click releases the button a moment later, so the branch has not yet changed when
  // doAction returns and must be polled.
  EXPECT_TRUE(test::waitUntil([&] { return f.shell()->currentBranchIndex() == 2; }));

  items[3]->setFocus(Qt::TabFocusReason);
  // A widget gets the focus only once its window is active, which the platform may grant later.
  ASSERT_TRUE(test::waitUntil([&] { return items[3]->hasFocus(); }));
  // keyClick delivers press and release before it returns, so the branch can be checked at once,
  // unlike after the animated click above.
  QTest::keyClick(items[3], Qt::Key_Space);
  EXPECT_EQ(f.shell()->currentBranchIndex(), 3);
  // With this policy Tab reaches the entry, while a mouse click does not move the focus to it.
  EXPECT_EQ(items[3]->focusPolicy(), Qt::TabFocus);
}

TEST(ShellTest, SidebarCollapsesAndExpandsWithAnimation) {
  MainWindowFixture f(true);
  Sidebar* sidebar = f.shell()->sidebar();
  EXPECT_EQ(sidebar->width(), Sidebar::kExpandedWidth);
  EXPECT_EQ(sidebar->headerText(), "Vantrell");

  click(sidebar->toggleButton());
  // The state and the header text change with the click itself; only the width is animated, so
  // these two are checked without waiting.
  EXPECT_FALSE(sidebar->isExpanded());
  EXPECT_EQ(sidebar->headerText(), "VT");
  ASSERT_TRUE(test::waitUntil([&] { return sidebar->width() == Sidebar::kCollapsedWidth; }));
  for (NavItem* item : sidebar->items()) EXPECT_FALSE(item->labelVisible());
  EXPECT_TRUE(sidebar->items()[1]->isSelected());  // still marked

  click(sidebar->toggleButton());
  // Labels are checked only after the full width is reached, since they need not be visible during
  // the animation.
  ASSERT_TRUE(test::waitUntil([&] { return sidebar->width() == Sidebar::kExpandedWidth; }));
  EXPECT_EQ(sidebar->headerText(), "Vantrell");
  for (NavItem* item : sidebar->items()) EXPECT_TRUE(item->labelVisible());
}

TEST(ShellTest, ClosingHidesIntoTrayAndTheTrayBringsTheWindowBack) {
  MainWindowFixture f(true);
  HostWindow* w = f.window();
  // The tray is created by the first close, so this holds only before the loop.
  EXPECT_EQ(f.shell()->tray(), nullptr);

  // The second round closes the window with a tray that already exists and was hidden again, so
  // reuse is covered as well as creation.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    w->close();
    EXPECT_FALSE(w->isVisible());
    TrayIcon* tray = f.shell()->tray();
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(tray->isShown());
    EXPECT_EQ(tray->toolTip(), "Vantrell");
    // A QImage is null when the file is missing or can't be decoded, so this checks the icon
    // itself and not just its path.
    EXPECT_FALSE(QImage(tray->iconPath()).isNull());
    const auto& items = tray->menuItems();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0].label, "Ask me anything ...");
    EXPECT_TRUE(items[1].isSeparator());
    EXPECT_EQ(items[2].label, "Show Main Window");
    EXPECT_EQ(items[3].label, "Quit Vantrell");
    // The separator counts as an action too, so the menu has as many actions as the item list has
    // entries.
    EXPECT_EQ(tray->menu()->actions().size(), 4);

    tray->triggerLeftClick();
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(tray->isShown());
  }
}

TEST(ShellTest, QuickChatIsCreatedOnceAndRunsInAnEmptyContainer) {
  MainWindowFixture f(true);
  // Closing comes first because the tray used on the next line does not exist before it.
  f.window()->close();
  f.shell()->tray()->triggerMenuItem("quick_chat");
  ASSERT_TRUE(f.shell()->quickChatHandle().has_value());
  const int handle = *f.shell()->quickChatHandle();
  f.shell()->tray()->triggerMenuItem("quick_chat");
  EXPECT_EQ(*f.shell()->quickChatHandle(), handle);
  // The main window and one quick chat; a second chat window would make it 3.
  EXPECT_EQ(f.platform->windows().windowCount(), 2);

  HostWindow* chat = f.platform->windows().window(handle);
  // The instance is attached some time after the window exists, and the container checks below
  // need it.
  ASSERT_TRUE(test::waitUntil([&] { return WindowInstance::of(*chat) != nullptr; }));
  EXPECT_EQ(chat->arguments(), "spontan_chat");
  EXPECT_TRUE(chat->isVisible());
  EXPECT_EQ(chat->size(), QSize(400, 650));
  EXPECT_TRUE(chat->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(chat->testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_TRUE(chat->preventClose());

  // No database, router or preferences store: its container holds only the
  // conversation its screen asked for.
  ServiceContainer& c = WindowInstance::of(*chat)->container();
  EXPECT_EQ(c.size(), 1);
  EXPECT_TRUE(c.isCreated(quickChatProvider));
  // isCreated only asks, whereas read() would create the value and change what is being checked.
  EXPECT_FALSE(c.isCreated(routerProvider));
  EXPECT_THROW(c.read(settingsPreferencesProvider), AppError);

  chat->close();  // hides only; the same window comes back
  EXPECT_FALSE(chat->isVisible());
  f.shell()->quickChat();
  EXPECT_TRUE(chat->isVisible());
  EXPECT_EQ(f.platform->windows().windowCount(), 2);
}

// Stands in for work still under way at exit. The timer lives in the coroutine frame, so it
// survives the suspension, and the flag behind done must outlive the coroutine.
QCoro::Task<void> slowWrite(bool* done) {
  QTimer t;
  t.setSingleShot(true);
  t.start(150);
  co_await t;
  *done = true;
}

TEST(ShellTest, QuitFromTheTrayFinishesPendingWorkThenExitsNormally) {
  // Per run of the case (a repeat must not find it already set), and made
  // before the window whose container runs the release action.
  bool released = false;
  const Provider<int> resource("resource", [&released](Ref& ref) {
    ref.onDispose([&released] { released = true; });
    return std::make_shared<int>(1);
  });
  MainWindowFixture f(true);
  ServiceContainer& c = f.container();
  auto settings = c.read(settingsProvider);
  settings->setTemperature(1.5);
  // Creates the resource and thereby registers its release action; without this read there would
  // be nothing to dispose of and released would stay false.
  c.read(resource);

  bool pendingDone = false, pendingDoneAtExit = false, releasedAtExit = false;
  // -1 means that the exit function has not been called yet; the orderly exit passes 0.
  int status = -1;
  // The task needs about 150 ms of event loop time, so an exit that did not wait for it would find
  // pendingDone still false.
  detach(slowWrite(&pendingDone));
  // Takes the place of ending the process, so the test can go on. The flags are copied at the
  // moment of the call, because reading them later could not tell work finished before the exit
  // from work finished after it.
  f.shell()->setExitFunction([&](int s) {
    status = s;
    pendingDoneAtExit = pendingDone;
    releasedAtExit = released;
  });

  f.window()->close();
  f.shell()->tray()->triggerMenuItem("exit_app");
  f.shell()->tray()->triggerMenuItem("exit_app");  // a second request changes nothing
  ASSERT_TRUE(test::waitUntil([&] { return status != -1; }));
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(pendingDoneAtExit);
  EXPECT_TRUE(releasedAtExit);
  EXPECT_FALSE(f.shell()->tray()->isShown());
  // The container is emptied by the exit itself, while the fixture that owns it is still alive.
  EXPECT_EQ(c.size(), 0);

  // The settings change reached the disk before the end.
  QFile file(PreferencesStore::defaultPath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("temperature=1.5"));
}

// A quit request from the desktop (here SIGTERM) runs the orderly exit: the
// real program ends with status 0 instead of being killed.
TEST(ShellTest, TerminationSignalEndsTheProgramNormally) {
  QProcess p;
  // Starts from the inherited environment so that the child keeps this test's folders; the
  // offscreen platform needs no display.
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  p.setProcessEnvironment(env);
  p.start(VANTRELL_HOST_BINARY, {});
  ASSERT_TRUE(p.waitForStarted(test::kHangGuardMs));
  // Before its handler is in place the signal would end the program the
  // default way; that is not what is under test.
  ASSERT_TRUE(test::waitUntil([&] { return catchesSignal(p.processId(), SIGTERM); }));
  // A request that comes before the main window is up finds no one to take
  // it, so it is sent again until the program ends.
  const QDeadlineTimer deadline(test::kHangGuardMs);
  // Each round sends SIGTERM and waits up to 200 ms. The body runs at least once, and the deadline
  // ends the loop if the program never stops, which the state check below then reports.
  do {
    p.terminate();
  } while (!p.waitForFinished(200) && !deadline.hasExpired());
  ASSERT_EQ(p.state(), QProcess::NotRunning);
  // A process killed by a signal reports CrashExit, so the exit code means something only together
  // with this check.
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);
}

// A second start of the program brings the running main window forward,
// whatever state it was left in.
TEST(ShellTest, ASecondStartBringsTheMainWindowForward) {
  // leave puts the window into a state and left tells when it has been reached, since minimising
  // and focus changes may take effect later.
  struct Case {
    const char* name;
    std::function<void(HostWindow&, QWidget& other)> leave;
    std::function<bool(HostWindow&, QWidget& other)> left;
  };
  const Case cases[] = {
      {"closed into the tray", [](HostWindow& w, QWidget&) { w.close(); },
       [](HostWindow& w, QWidget&) { return !w.isVisible(); }},
      {"minimised", [](HostWindow& w, QWidget&) { w.showMinimized(); },
       [](HostWindow& w, QWidget&) { return w.isMinimized(); }},
      {"behind another window",
       [](HostWindow&, QWidget& other) {
         other.show();
         other.activateWindow();
       },
       [](HostWindow&, QWidget& other) { return QGuiApplication::focusWindow() == other.windowHandle(); }},
  };
  // A new fixture for each case keeps the tray and window state of one from reaching the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MainWindowFixture f(true);
    HostWindow* w = f.window();
    ASSERT_TRUE(test::waitUntil([&] { return w->isVisible(); }));
    const QString path = test::freshDir(QStringLiteral("instance")) + QStringLiteral("/vantrell.instance");
    SingleInstance running(path);
    ASSERT_EQ(running.claim(), SingleInstance::Claim::primary);
    // Passes the request on as the platform's own signal, to which the window side reacts. The
    // instance is declared after the fixture and so destroyed first, which drops the connection
    // while the platform still exists.
    QObject::connect(&running, &SingleInstance::activationRequested, f.platform.get(),
                     &PlatformServices::activationRequested);

    QWidget other;
    other.setObjectName(QStringLiteral("otherWindow"));
    other.resize(300, 200);
    c.leave(*w, other);
    // Without reaching the state first, the checks below could pass with nothing having been
    // brought forward.
    ASSERT_TRUE(test::waitUntil([&] { return c.left(*w, other); }));

    EXPECT_EQ(test::claimElsewhere(path), SingleInstance::Claim::secondary);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isMinimized());
    EXPECT_TRUE(test::waitUntil([&] { return QGuiApplication::focusWindow() == w->windowHandle(); }));
    // Only a case that closed the window has created a tray, so a null tray is fine here.
    if (TrayIcon* tray = f.shell()->tray()) {
      EXPECT_FALSE(tray->isShown());
    }
  }
}

// The real program: a second start hands over to the first and ends with
// status 0, and a socket that a crashed run left behind is no obstacle.
TEST(ShellTest, ASecondStartOfTheProgramHandsOverAndEnds) {
  // The children inherit this test's own runtime folder, so the socket is
  // neither a real running program's nor a parallel test's.
  test::leaveStaleSocket(SingleInstance::defaultServerPath());
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  QProcess first;
  first.setProcessEnvironment(env);
  first.start(VANTRELL_HOST_BINARY, {});
  ASSERT_TRUE(first.waitForStarted(test::kHangGuardMs));
  // The termination handler goes in after the socket listens.
  ASSERT_TRUE(test::waitUntil([&] { return catchesSignal(first.processId(), SIGTERM); }));

  QProcess second;
  second.setProcessEnvironment(env);
  second.start(VANTRELL_HOST_BINARY, {});
  ASSERT_TRUE(second.waitForStarted(test::kHangGuardMs));
  // An expectation and not an assertion, so that a failure still lets the test reach the loop that
  // ends the first program.
  EXPECT_TRUE(second.waitForFinished(test::kHangGuardMs));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  // The second start must leave the first one running, not replace it.
  EXPECT_EQ(first.state(), QProcess::Running);

  const QDeadlineTimer deadline(test::kHangGuardMs);
  do {
    first.terminate();
  } while (!first.waitForFinished(200) && !deadline.hasExpired());
  ASSERT_EQ(first.state(), QProcess::NotRunning);
  EXPECT_EQ(first.exitCode(), 0);
  EXPECT_FALSE(first.readAllStandardError().contains("will not find")) << "the first start did not listen";
}

// Pictures of the main window for review: build/screenshots/*.png.
TEST(ShellTest, ScreenshotsOfExpandedAndCollapsedSidebar) {
  MainWindowFixture f(true);
  // Saving an image does not create folders, so the target must exist; mkpath also succeeds when
  // it already does.
  QDir().mkpath(VANTRELL_SCREENSHOT_DIR);
  Sidebar* sidebar = f.shell()->sidebar();
  // Gives the event loop time for layout and painting before the picture is taken.
  QTest::qWait(50);
  QImage expanded = f.window()->grab().toImage();
  ASSERT_TRUE(expanded.save(VANTRELL_SCREENSHOT_DIR "/main-window-expanded.png"));
  click(sidebar->toggleButton());
  ASSERT_TRUE(test::waitUntil([&] { return sidebar->width() == Sidebar::kCollapsedWidth; }));
  QTest::qWait(50);
  QImage collapsed = f.window()->grab().toImage();
  ASSERT_TRUE(collapsed.save(VANTRELL_SCREENSHOT_DIR "/main-window-collapsed.png"));

  // The picture is in device pixels while the points below are in window coordinates. At a ratio
  // of 2 it measures 2400 x 1600, and the point (700, 790) is read at (1400, 1580).
  const qreal dpr = expanded.devicePixelRatio();
  const auto at = [dpr](const QImage& img, int x, int y) { return img.pixelColor(int(x * dpr), int(y * dpr)); };
  EXPECT_EQ(expanded.size(), QSize(1200 * dpr, 800 * dpr));
  EXPECT_EQ(at(expanded, 200, 790), QColor(0x1E, 0x1E, 0x1E));  // sidebar background
  // The x positions here and at 103 below lie on the border in the expanded and collapsed state,
  // so they must move along with the sidebar widths.
  EXPECT_EQ(at(expanded, 258, 400), QColor(0x33, 0x33, 0x33));  // its right border
  EXPECT_EQ(at(expanded, 700, 790), QColor(0x12, 0x12, 0x12));  // window background
  EXPECT_EQ(at(collapsed, 103, 400), QColor(0x33, 0x33, 0x33));
  // The same point showed the sidebar background while expanded, so the window background here
  // proves that collapsing gave the space back.
  EXPECT_EQ(at(collapsed, 200, 790), QColor(0x12, 0x12, 0x12));
}

}  // namespace
