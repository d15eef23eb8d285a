#pragma once

#include <QWidget>

namespace vantrell {

class ServiceContainer;

// The bar above the canvas: workflow chooser, new/rename/save/delete,
// export/import, the activation switch, reload, fit to view and "Run Now".
class WorkflowHeader : public QWidget {
  Q_OBJECT
 public:
  explicit WorkflowHeader(ServiceContainer& services, QWidget* parent = nullptr);

 signals:
  // The fit-to-view button: the canvas shows every card.
  void fitToViewRequested();
};

}  // namespace vantrell
