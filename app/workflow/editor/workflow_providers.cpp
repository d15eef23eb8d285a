#include "workflow_providers.h"

#include "run_browser.h"
#include "workflow_history.h"
#include "workflow_notifier.h"

#include "core/service_container.h"
#include "storage/storage_providers.h"
#include "workflow/automation/automation_providers.h"
#include "workflow/automation/automation_service.h"

#include <QPointer>

namespace vantrell {

const Provider<WorkflowNotifier> workflowProvider("workflowProvider", [](Ref& ref) {
  auto editor = std::make_shared<WorkflowNotifier>();
  // The service is reached through the container at each change: the
  // editor may exist in a container that runs no automation.
  QPointer<ServiceContainer> services(&ref.container());
  WorkflowNotifier* marks = editor.get();  // owns the listener, so outlives every call of it
  editor->setActivationListener([services, marks]() -> QCoro::Task<void> {
    if (!services) co_return;
    auto automation = services->read(automationServiceProvider);
    // A failed node of a triggered run shows on the canvas as a hand run's does.
    QObject::connect(automation.get(), &AutomationService::nodeFailed, marks, &WorkflowNotifier::setFailedNode,
                     Qt::UniqueConnection);
    auto pass = automation->syncActiveWorkflows();
    co_await std::move(pass);
  });
  return editor;
});

// Read, not watched: a watched notifier rebuilds its watchers at every state
// it publishes, and the steps would go with each edit.
const Provider<WorkflowHistory> workflowHistoryProvider("workflowHistoryProvider", [](Ref& ref) {
  return std::make_shared<WorkflowHistory>(ref.read(workflowProvider));
});

const Provider<RunBrowser> runBrowserProvider("runBrowserProvider", [](Ref& ref) {
  return std::make_shared<RunBrowser>(ref.read(dbProvider));
});

}  // namespace vantrell
