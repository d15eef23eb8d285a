#pragma once

#include <QModelIndex>

#include <functional>

class QAbstractItemView;

namespace vantrell {

// Lets assistive technology choose a row of a list that chooses on a click.
// A screen reader's action on a row selects it without making it the current
// row, while a click and the arrow keys always make a row current before they
// select it: a row selected that is not the current one was picked through
// accessibility, and `choose` runs for it as for a click. Call after the
// view has its model.
void chooseOnAccessibleSelection(QAbstractItemView* view, std::function<void(const QModelIndex&)> choose);

}  // namespace vantrell
