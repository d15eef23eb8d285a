#include "node_settings_panel.h"

namespace vantrell {

bool NodeSettingsPanel::hasSettings(const QString&) { return false; }

NodeSettingsPanel::NodeSettingsPanel(const WorkflowNode&, std::shared_ptr<WorkflowHistory>, ServiceContainer&,
                                     QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("nodeSettingsPanel"));
}

void NodeSettingsPanel::showNode(const WorkflowNode&) {}

}  // namespace vantrell
