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

const Provider<WorkflowNotifier> workflowProvider("workflowProvider",
                                                 [](Ref&) { return std::make_shared<WorkflowNotifier>(); });

// Read, not watched: a watched notifier rebuilds its watchers at every state
// it publishes, and the steps would go with each edit.
const Provider<WorkflowHistory> workflowHistoryProvider("workflowHistoryProvider", [](Ref& ref) {
  return std::make_shared<WorkflowHistory>(ref.read(workflowProvider));
});

const Provider<RunBrowser> runBrowserProvider("runBrowserProvider", [](Ref& ref) {
  return std::make_shared<RunBrowser>(ref.read(dbProvider));
});

}  // namespace vantrell
