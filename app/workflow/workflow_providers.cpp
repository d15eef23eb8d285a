#include "workflow_providers.h"

#include "workflow_notifier.h"

#include "startup/service_container.h"

namespace vantrell {

const Provider<WorkflowNotifier> workflowProvider("workflowProvider",
                                                  [](Ref&) { return std::make_shared<WorkflowNotifier>(); });

}  // namespace vantrell
