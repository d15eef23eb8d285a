#pragma once

#include <Qt>

class QString;
class QWidget;

namespace vantrell {

// One line of the settings page, the same in every panel of it: the label in
// a 200 px column, the control (kept to its own width when its width is
// fixed, else stretched) and an optional widget after it.
QWidget* settingsRow(QWidget* parent, const QString& label, QWidget* control, QWidget* trailing = nullptr,
                     Qt::Alignment labelAlignment = {});

}  // namespace vantrell
