#include "spotlight_menu.h"

#include "workflow/editor/workflow_history.h"

namespace vantrell {

SpotlightMenu::SpotlightMenu(const NodePosition& position, std::shared_ptr<WorkflowHistory> history, QWidget* parent)
    : QDialog(parent), m_position(position), m_history(std::move(history)) {
  setObjectName(QStringLiteral("spotlightMenu"));
  setAccessibleName(QStringLiteral("Add a node"));
  setModal(true);
  resize(400, 500);
}

SpotlightMenu* SpotlightMenu::openAt(const NodePosition& position, const QPoint& globalPos,
                                     std::shared_ptr<WorkflowHistory> history, QWidget* parent) {
  auto* menu = new SpotlightMenu(position, std::move(history), parent);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->move(globalPos);
  menu->open();
  return menu;
}

}  // namespace vantrell
