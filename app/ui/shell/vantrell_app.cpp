/*
 * Keeps the onboarding page and the shell together in one stacked widget and lets the router's
 * location choose between them. bindRouter attaches this widget and the shell to the current
 * router, and runs again when the provider reports a change. Both pages are built once, so
 * switching between them does not rebuild either.
 */
#include "vantrell_app.h"

#include "startup/router_providers.h"

#include "app_shell.h"
#include "placeholder_screen.h"

#include "core/detach.h"
#include "core/service_container.h"
#include "settings/onboarding_notifier.h"
#include "settings/settings_providers.h"
#include "startup/router.h"
#include "startup/screen_registry.h"

#include <QPointer>
#include <QPushButton>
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

  m_container.listen(routerProvider, this, [this] { bindRouter(); });
  // The listener handles later changes; this call does the first binding, and needs the pages and
  // the shell to exist already.
  bindRouter();
}

QWidget* VantrellApp::currentPage() const { return m_pages->currentWidget(); }

void VantrellApp::bindRouter() {
  // On the first run the connection is empty and this does nothing. Later it keeps a replaced
  // router, which others may still hold, from switching pages here.
  disconnect(m_routerConnection);
  m_router = m_container.read(routerProvider);
  m_routerConnection = connect(m_router.get(), &Router::locationChanged, this, &VantrellApp::showLocation);
  m_shell->setRouter(m_router);
  showLocation();
}

void VantrellApp::showLocation() {
  if (m_router->location() == Router::kOnboarding)
    m_pages->setCurrentWidget(m_onboarding);
  else
    m_pages->setCurrentWidget(m_shell);
}

QWidget* VantrellApp::createOnboarding(HostWindow& window) {
  if (QWidget* screen = m_container.read(screenRegistryProvider)->build(Router::kOnboarding, m_container, window))
    return screen;
  // Without a setup screen registered, the user can still leave the setup
  // and pick models in the settings.
  auto* screen = new PlaceholderScreen(QStringLiteral("OnboardingScreen"), QStringLiteral("Welcome to Vantrell"));
  auto* skip = new QPushButton(QStringLiteral("Skip and choose models in the settings"), screen);
  skip->setObjectName(QStringLiteral("onboardingSkip"));
  skip->setCursor(Qt::PointingHandCursor);
  // Index 3 is below the title and the name, ahead of the closing stretch.
  static_cast<QVBoxLayout*>(screen->layout())->insertWidget(3, skip, 0, Qt::AlignHCenter);
  connect(skip, &QPushButton::clicked, this, [this] {
    QPointer<VantrellApp> self(this);
    auto onboarding = m_container.read(onboardingProvider);
    // The coroutine takes its values as parameters, which are copied into its frame; captures
    // would die with the temporary lambda. After the wait, self tells whether the widget still
    // exists, and m_router is read only then, so the jump uses the router bound at that moment.
    detach(
        [](QPointer<VantrellApp> self, std::shared_ptr<OnboardingNotifier> onboarding) -> QCoro::Task<void> {
          co_await onboarding->completeOnboarding();
          if (self) self->m_router->go(QStringLiteral("/settings"));
        }(self, onboarding),
        this);
  });
  return screen;
}

}  // namespace vantrell
