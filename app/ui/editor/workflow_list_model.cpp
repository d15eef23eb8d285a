/*
 * Keeps a copy of the saved workflows and answers the chooser's queries by role. setRows replaces
 * the copy and tells the views.
 */
#include "workflow_list_model.h"

namespace vantrell {

void WorkflowListModel::setRows(const QList<SavedWorkflow>& rows) {
  // Only the count is compared: three rows replaced by three others send one dataChanged for rows
  // 0 to 2.
  if (rows.size() != m_rows.size()) {
    beginResetModel();
    m_rows = rows;
    endResetModel();
    return;
  }
  m_rows = rows;
  // An empty list has no first or last row to name.
  if (!m_rows.isEmpty()) emit dataChanged(index(0), index(int(m_rows.size()) - 1));
}

int WorkflowListModel::indexOfId(const QString& id) const {
  for (int i = 0; i < m_rows.size(); ++i)
    if (m_rows[i].id == id) return i;
  return -1;
}

int WorkflowListModel::rowCount(const QModelIndex& parent) const {
  // The list is flat, so a row has no children.
  return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant WorkflowListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_rows.size()) return {};
  const SavedWorkflow& row = m_rows[index.row()];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return row.name;
    case Qt::AccessibleTextRole:
      return row.isActive ? row.name + QStringLiteral(" (active)") : row.name;
    case IdRole:
      return row.id;
    case ActiveRole:
      return row.isActive;
    default:
      return {};
  }
}

}  // namespace vantrell
