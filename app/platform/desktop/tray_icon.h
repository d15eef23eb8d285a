#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace vantrell {

struct TrayMenuItem {
  QString id;     // empty for a separator
  QString label;  // empty for a separator

  bool isSeparator() const { return id.isEmpty(); }
};

// The tray (status area) icon with its context menu. Keeps its state even
// where the desktop has no tray, so the rest of the program behaves the same.
class TrayIcon : public QObject {
  Q_OBJECT
 public:
  explicit TrayIcon(QObject* parent = nullptr);
  ~TrayIcon() override;

  void setIcon(const QString& resourcePath);
  void setToolTip(const QString& text);
  void setContextMenu(const QList<TrayMenuItem>& items);
  // Puts the icon up (creating it on first use) or takes it away.
  void show();
  void destroy();

  bool isShown() const { return m_shown; }
  QString toolTip() const { return m_toolTip; }
  QString iconPath() const { return m_iconPath; }
  const QList<TrayMenuItem>& menuItems() const { return m_items; }
  QMenu* menu() const { return m_menu.get(); }

  // Simulates the events of the platform tray; also used by the real one.
  void triggerLeftClick() { emit leftClicked(); }
  void triggerMenuItem(const QString& id) { emit menuItemClicked(id); }

 signals:
  void leftClicked();
  void menuItemClicked(const QString& id);

 private:
  void rebuildMenu();

  std::unique_ptr<QSystemTrayIcon> m_tray;
  std::unique_ptr<QMenu> m_menu;
  QList<TrayMenuItem> m_items;
  QString m_iconPath;
  QString m_toolTip;
  bool m_shown = false;
};

}  // namespace vantrell
