#pragma once

#include <QWidget>

#include <memory>

class QStackedWidget;

namespace vantrell {

class AppShell;
class HostWindow;
class Router;
class ServiceContainer;

// The main window's application: shows the stand-alone onboarding or the
// shell with the current branch, following the router, which is rebuilt
// whenever the onboarding flag changes.
class VantrellApp : public QWidget {
  Q_OBJECT
 public:
  VantrellApp(ServiceContainer& container, HostWindow& window, QWidget* parent = nullptr);

  std::shared_ptr<Router> router() const { return m_router; }
  AppShell* shell() const { return m_shell; }
  QWidget* onboarding() const { return m_onboarding; }
  // The widget now shown: the onboarding screen or the shell.
  QWidget* currentPage() const;

 private:
  void bindRouter();
  void showLocation();
  QWidget* createOnboarding(HostWindow& window);

  ServiceContainer& m_container;
  std::shared_ptr<Router> m_router;
  QMetaObject::Connection m_routerConnection;
  QStackedWidget* m_pages;
  QWidget* m_onboarding;
  AppShell* m_shell;
};

}  // namespace vantrell
