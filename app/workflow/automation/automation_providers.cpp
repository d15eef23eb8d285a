#include "automation_providers.h"

#include "automation_service.h"
#include "trigger_board.h"

#include "core/service_container.h"
#include "storage/app_database.h"
#include "storage/storage_providers.h"

namespace vantrell {

const Provider<AutomationService> automationServiceProvider("automationServiceProvider", [](Ref& ref) {
  // A service replaced with the database ends its triggers as it goes.
  return std::make_shared<AutomationService>(ref.watch(dbProvider), &ref.container());
});

const Provider<TriggerBoard> triggerBoardProvider("triggerBoardProvider", [](Ref& ref) {
  return std::make_shared<TriggerBoard>(ref.watch(automationServiceProvider), ref.watch(dbProvider));
});

}  // namespace vantrell
