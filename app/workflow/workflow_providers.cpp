#include "workflow_providers.h"

#include "automation_providers.h"
#include "automation_service.h"
#include "workflow_notifier.h"

#include "startup/service_container.h"

#include <QPointer>

namespace vantrell {

const Provider<WorkflowNotifier> workflowProvider("workflowProvider", [](Ref& ref) {
  auto editor = std::make_shared<WorkflowNotifier>();
  // The automation service is read only when an activation changes, so it is
  // neither built nor arming anything before the first change.
  QPointer<ServiceContainer> services(&ref.container());
  editor->setActivationListener([services]() -> QCoro::Task<void> {
    if (!services) co_return;
    auto automation = services->read(automationServiceProvider);
    auto pass = automation->syncActiveWorkflows();
    co_await std::move(pass);
  });
  return editor;
});

}  // namespace vantrell
