/*
 * Watches the view's selection model and treats a newly selected row that is not current as a
 * choice.
 */
#include "accessible_choice.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

namespace vantrell {

void chooseOnAccessibleSelection(QAbstractItemView* view, std::function<void(const QModelIndex&)> choose) {
  // Bound to the present selection model: one set later is not watched.
  QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, view,
                   [view, choose = std::move(choose)](const QItemSelection& selected) {
                     for (const QModelIndex& index : selected.indexes()) {
                       if (index == view->currentIndex()) continue;
                       // Made current before choose runs, and only one row is chosen per change.
                       view->setCurrentIndex(index);
                       choose(index);
                       return;
                     }
                   });
}

}  // namespace vantrell
