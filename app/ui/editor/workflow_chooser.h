#pragma once

#include "ui/theme/theme.h"

#include <QComboBox>

namespace vantrell {

class WorkflowListModel;

// The drop-down of saved workflows: each entry is the workflow's name, with a
// small green dot after it when the workflow is active, in the list and in
// the closed box alike. With no entry current it shows its hint.
class WorkflowChooser : public QComboBox {
  Q_OBJECT
 public:
  static inline const QColor kActiveDot = Theme::green;

  WorkflowChooser(WorkflowListModel* model, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

}  // namespace vantrell
