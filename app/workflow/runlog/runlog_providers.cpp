/*
 * Defines how the container builds the log service, on the database obtained from dbProvider.
 */
#include "runlog_providers.h"

#include "log_service.h"

#include "core/service_container.h"
#include "storage/storage_providers.h"

namespace vantrell {

const Provider<LogService> logServiceProvider("logServiceProvider", [](Ref& ref) {
  return std::make_shared<LogService>(ref.watch(dbProvider));
});

}  // namespace vantrell
