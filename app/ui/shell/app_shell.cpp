/*
 * Builds the main window's frame and ties the router, the sidebar and the tray to it. A click in
 * the sidebar only asks the router for a branch; the router's locationChanged signal then leads to
 * syncWithRouter, which updates the visible page and the sidebar selection together. Closing the
 * window hides it and puts up the tray icon, whose menu leads back to the same methods that the
 * window and the platform signals use. Until setRouter has been called, branch clicks do nothing.
 */
#include "app_shell.h"

#include "branch_stack.h"
#include "placeholder_screen.h"
#include "sidebar.h"
#include "sidebar_notifier.h"

#include "chat/quick_chat_channel.h"
#include "chat/quick_chat_responder.h"
#include "core/detach.h"
#include "core/service_container.h"
#include "platform/desktop/host_window.h"
#include "platform/desktop/platform_services.h"
#include "platform/desktop/tray_icon.h"
#include "platform/desktop/window_factory.h"
#include "platform/window_channels.h"
#include "startup/app_main.h"
#include "startup/orderly_exit.h"
#include "startup/router.h"
#include "startup/screen_registry.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QStackedWidget>

namespace vantrell {

AppShell::AppShell(ServiceContainer& container, HostWindow& window, QWidget* parent)
    : QWidget(parent), m_container(container), m_window(window) {
  setObjectName(QStringLiteral("appShell"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  m_sidebar = new Sidebar(this);
  row->addWidget(m_sidebar);

  m_content = new QStackedWidget(this);
  m_content->setObjectName(QStringLiteral("shellContent"));
  m_content->setAutoFillBackground(true);
  // The loop index is the branch number, the position in m_branches and the page index in
  // m_content at once. syncWithRouter relies on this: branch 2 is m_branches[2] and page 2, so no
  // other page may be inserted before these.
  for (int i = 0; i < Router::kBranchCount; ++i) {
    auto* stack = new BranchStack(i, [this](const QString& location) { return createScreen(location); }, m_content);
    m_branches.append(stack);
    m_content->addWidget(stack);
  }
  row->addWidget(m_content, 1);

  // The main window's end of the quick-chat channel: the quick-chat window
  // has no engine and gets its prompts answered here.
  if (WindowChannels* channels = WindowChannels::of(m_container))
    new QuickChatResponder(m_container, channels->channel(quick_chat_channel::name), this);

  auto sidebarState = m_container.read(sidebarProvider);
  m_sidebar->setExpanded(sidebarState->isExpanded(), false);
  // The click only flips the shared state; the sidebar itself moves when the notifier reports the
  // change, so a toggle from elsewhere has the same effect.
  connect(m_sidebar, &Sidebar::toggleRequested, this, [sidebarState] { sidebarState->toggle(); });
  connect(sidebarState.get(), &NotifierBase::changed, this,
          [this, sidebarState] { m_sidebar->setExpanded(sidebarState->isExpanded()); });
  connect(m_sidebar, &Sidebar::branchRequested, this, [this](int i) {
    if (m_router) m_router->goBranch(i);
  });

  connect(&m_window, &HostWindow::closeRequested, this, &AppShell::onWindowClose);

  // Ctrl+Q, a quit from the desktop and termination signals all take the
  // orderly exit, so nothing pending is lost.
  auto* quit = new QAction(this);
  quit->setShortcut(QKeySequence::Quit);
  // With application context the shortcut also works while another window of this process has the
  // focus.
  quit->setShortcutContext(Qt::ApplicationShortcut);
  connect(quit, &QAction::triggered, this, &AppShell::exitApp);
  m_window.addAction(quit);
  if (PlatformServices* platform = m_window.platform()) {
    connect(platform, &PlatformServices::quitRequested, this, &AppShell::exitApp);
    // A second start of the program brings this window back, from the tray too.
    connect(platform, &PlatformServices::activationRequested, this, &AppShell::showWindow);
  }
}

// Defaulted here because the header only forward-declares TrayIcon, and the unique_ptr needs the
// complete type to delete it.
AppShell::~AppShell() = default;

void AppShell::setRouter(std::shared_ptr<Router> router) {
  // Without this, a replaced router that is still alive elsewhere would keep driving the shell. On
  // the first call the connection is empty and nothing happens.
  disconnect(m_routerConnection);
  m_router = std::move(router);
  if (m_router) m_routerConnection = connect(m_router.get(), &Router::locationChanged, this, &AppShell::syncWithRouter);
  syncWithRouter();
}

int AppShell::currentBranchIndex() const { return m_content->currentIndex(); }

void AppShell::syncWithRouter() {
  if (!m_router) return;
  const int branch = m_router->currentBranch();
  if (branch < 0) return;  // a stand-alone route; the shell keeps its state
  m_branches[branch]->showStack(m_router->branchStack(branch));
  m_content->setCurrentIndex(branch);
  m_sidebar->setSelectedIndex(branch);
}

QWidget* AppShell::createScreen(const QString& location) {
  if (QWidget* screen = m_container.read(screenRegistryProvider)->build(location, m_container, m_window))
    return screen;
  // A location without a page of its own names itself.
  return new PlaceholderScreen(location, location);
}

void AppShell::onWindowClose() {
  m_window.hide();
  initTray();
}

void AppShell::initTray() {
  // The object and its connections are made once, so closing the window repeatedly doesn't run a
  // menu action twice. The icon, tooltip and menu are set on every call, since showWindow destroys
  // the icon but keeps the object.
  if (!m_tray) {
    m_tray = std::make_unique<TrayIcon>();
    connect(m_tray.get(), &TrayIcon::leftClicked, this, &AppShell::showWindow);
    connect(m_tray.get(), &TrayIcon::menuItemClicked, this, [this](const QString& id) {
      if (id == QLatin1String("quick_chat"))
        quickChat();
      else if (id == QLatin1String("show_window"))
        showWindow();
      else if (id == QLatin1String("exit_app"))
        exitApp();
    });
  }
  m_tray->setIcon(kTrayIconPath);
  m_tray->setToolTip(QStringLiteral("Vantrell"));
  // The ids must match the strings compared in the menuItemClicked handler; an id it doesn't know
  // is ignored.
  m_tray->setContextMenu({
      {QStringLiteral("quick_chat"), QStringLiteral("Ask me anything ...")},
      {QString(), QString()},
      {QStringLiteral("show_window"), QStringLiteral("Show Main Window")},
      {QStringLiteral("exit_app"), QStringLiteral("Quit Vantrell")},
  });
  m_tray->show();
}

void AppShell::showWindow() {
  m_window.showAndFocus();
  if (m_tray) m_tray->destroy();
}

void AppShell::quickChat() {
  PlatformServices* platform = m_window.platform();
  if (!platform) return;
  // The test is whether a handle is stored, not its value, so a handle of 0 also counts as created
  // and is reused.
  if (!m_quickChat) m_quickChat = platform->windows().createWindow(kQuickChatArguments, true);
  platform->windows().show(*m_quickChat);
}

void AppShell::exitApp() {
  // Several sources can ask to quit; the flag is never reset, so only the first request starts the
  // exit.
  if (m_exiting) return;
  m_exiting = true;
  // The callback may run after the shell is gone; the guarded pointer is then null and the tray is
  // left alone.
  QPointer<AppShell> self(this);
  OrderlyExit::start(
      m_container,
      [self] {
        if (self && self->m_tray) self->m_tray->destroy();
      },
      m_exit);
}

}  // namespace vantrell
