/*
 * Keeps the icon path, tooltip and menu as stored state and passes them to a platform tray icon
 * while one exists. Setters may run before show(), which builds the icon from what was stored;
 * after destroy(), a later show() builds it afresh. Clicks leave as signals.
 */
#include "tray_icon.h"

#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace vantrell {

TrayIcon::TrayIcon(QObject* parent) : QObject(parent), m_menu(std::make_unique<QMenu>()) {}

// Members are destroyed in reverse order, m_menu before m_tray, so the tray must let go of the
// menu first.
TrayIcon::~TrayIcon() { destroy(); }

void TrayIcon::setIcon(const QString& resourcePath) {
  m_iconPath = resourcePath;
  if (m_tray) m_tray->setIcon(QIcon(resourcePath));
}

void TrayIcon::setToolTip(const QString& text) {
  m_toolTip = text;
  if (m_tray) m_tray->setToolTip(text);
}

void TrayIcon::setContextMenu(const QList<TrayMenuItem>& items) {
  m_items = items;
  rebuildMenu();
}

void TrayIcon::rebuildMenu() {
  // The QMenu object is reused because a live tray holds a pointer to it.
  m_menu->clear();
  for (const TrayMenuItem& item : std::as_const(m_items)) {
    if (item.isSeparator()) {
      m_menu->addSeparator();
      continue;
    }
    QAction* action = m_menu->addAction(item.label);
    action->setObjectName(item.id);
    const QString id = item.id;
    connect(action, &QAction::triggered, this, [this, id] { emit menuItemClicked(id); });
  }
}

void TrayIcon::show() {
  if (!m_tray && QSystemTrayIcon::isSystemTrayAvailable()) {
    m_tray = std::make_unique<QSystemTrayIcon>();
    m_tray->setIcon(QIcon(m_iconPath));
    m_tray->setToolTip(m_toolTip);
    // Right clicks open the context menu by themselves; only the left click
    // (Trigger) has an action of its own.
    m_tray->setContextMenu(m_menu.get());
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      if (reason == QSystemTrayIcon::Trigger) emit leftClicked();
    });
  }
  if (m_tray) m_tray->show();
  // Set even without a tray, so isShown() tells what was requested.
  m_shown = true;
}

void TrayIcon::destroy() {
  if (m_tray) {
    m_tray->hide();
    m_tray->setContextMenu(nullptr);
    m_tray.reset();
  }
  m_shown = false;
}

}  // namespace vantrell
