#pragma once

#include "storage/table_rows.h"

#include <QAbstractListModel>
#include <QList>

namespace vantrell {

// The saved workflows as the chooser lists them, in the live list's order:
// the name to show, the id each entry stands for and whether it is active.
class WorkflowListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { IdRole = Qt::UserRole + 1, ActiveRole };

  using QAbstractListModel::QAbstractListModel;

  // A list of the same length is updated in place (an open drop-down stays
  // open); any other change resets the model.
  void setRows(const QList<SavedWorkflow>& rows);
  // The first row with the id, or -1.
  int indexOfId(const QString& id) const;
  const SavedWorkflow& rowAt(int index) const { return m_rows.at(index); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  QList<SavedWorkflow> m_rows;
};

}  // namespace vantrell
