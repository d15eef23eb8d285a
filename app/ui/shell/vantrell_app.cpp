/*
 * Keeps two pages in one stack and lets the router's location choose between them. Both pages are
 * built once, in the constructor, and stay when the router is replaced. bindRouter then hands the
 * new router to the shell and follows its location from there.
 */
#include "vantrell_app.h"

#include "startup/router_providers.h"

#include "app_shell.h"

#include "core/app_error.h"
#include "core/service_container.h"
#include "startup/router.h"
#include "startup/screen_registry.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace vantrell {

VantrellApp::VantrellApp(ServiceContainer& container, HostWindow& window, QWidget* parent)
    : QWidget(parent), m_container(container) {
  setObjectName(QStringLiteral("vantrellApp"));
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  m_pages = new QStackedWidget(this);
  column->addWidget(m_pages);

  m_onboarding = createOnboarding(window);
  m_shell = new AppShell(container, window, m_pages);
  m_pages->addWidget(m_onboarding);
  m_pages->addWidget(m_shell);

  // Binding needs both pages in place. The listener handles later routers; the direct call binds
  // the first.
  m_container.listen(routerProvider, this, [this] { bindRouter(); });
  bindRouter();
}

QWidget* VantrellApp::currentPage() const { return m_pages->currentWidget(); }

void VantrellApp::bindRouter() {
  // The old router may still have another owner, so its signals are cut off before they can switch
  // pages. On the first call the connection is empty and this does nothing.
  disconnect(m_routerConnection);
  m_router = m_container.read(routerProvider);
  m_routerConnection = connect(m_router.get(), &Router::locationChanged, this, &VantrellApp::showLocation);
  m_shell->setRouter(m_router);
  // The signal reports only later moves, so the present location is applied here.
  showLocation();
}

void VantrellApp::showLocation() {
  if (m_router->location() == Router::kOnboarding)
    m_pages->setCurrentWidget(m_onboarding);
  else
    m_pages->setCurrentWidget(m_shell);
}

QWidget* VantrellApp::createOnboarding(HostWindow& window) {
  QWidget* screen = m_container.read(screenRegistryProvider)->build(Router::kOnboarding, m_container, window);
  // The main window cannot show its first run without it, as it cannot
  // start without its root.
  if (!screen)
    throw AppError(QStringLiteral("No screen is registered for ") + Router::kOnboarding + QStringLiteral("."));
  return screen;
}

}  // namespace vantrell
