#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QStackedWidget;

namespace vantrell {

class BranchStack;
class HostWindow;
class Router;
class ServiceContainer;
class Sidebar;
class TrayIcon;

// The frame of the main window: sidebar and the current branch's screen. It
// also owns the window's life beyond its screens: closing hides the window
// into the tray, the tray brings it back, opens the quick chat or quits
// through the orderly exit.
class AppShell : public QWidget {
  Q_OBJECT
 public:
  static inline const QString kTrayIconPath = QStringLiteral(":/icons/TrayIcon.svg");

  AppShell(ServiceContainer& container, HostWindow& window, QWidget* parent = nullptr);
  ~AppShell() override;

  // Follows this router's branch; a rebuilt router is bound again.
  void setRouter(std::shared_ptr<Router> router);

  Sidebar* sidebar() const { return m_sidebar; }
  BranchStack* branch(int index) const { return m_branches.value(index); }
  int currentBranchIndex() const;
  TrayIcon* tray() const { return m_tray.get(); }
  std::optional<int> quickChatHandle() const { return m_quickChat; }

  // The shell's actions, as the window, the tray and the menu call them.
  void onWindowClose();
  void showWindow();
  void quickChat();
  void exitApp();

  // How the orderly exit ends the process; tests replace it.
  void setExitFunction(std::function<void(int)> exit) { m_exit = std::move(exit); }

 private:
  void syncWithRouter();
  QWidget* createScreen(const QString& location);
  void initTray();

  ServiceContainer& m_container;
  HostWindow& m_window;
  std::shared_ptr<Router> m_router;
  QMetaObject::Connection m_routerConnection;
  Sidebar* m_sidebar;
  QStackedWidget* m_content;
  QList<BranchStack*> m_branches;
  std::unique_ptr<TrayIcon> m_tray;
  std::optional<int> m_quickChat;
  std::function<void(int)> m_exit;
  bool m_exiting = false;
};

}  // namespace vantrell
