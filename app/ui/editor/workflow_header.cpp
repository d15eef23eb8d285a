#include "workflow_header.h"

namespace vantrell {

WorkflowHeader::WorkflowHeader(ServiceContainer&, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("workflowHeader"));
  setFixedHeight(56);
}

}  // namespace vantrell
