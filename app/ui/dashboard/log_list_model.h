#pragma once

#include "storage/table_rows.h"

#include <QAbstractListModel>
#include <QList>

namespace vantrell {

// The run-log lines the dashboard shows, newest first: the live query's
// newest rows after the filter. A new result that only adds rows at the top
// and drops old ones at the bottom (what a running workflow does) is applied
// as those inserts and removals, so the view keeps its place and its cached
// layout; anything else resets the model.
class LogListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { IdRole = Qt::UserRole + 1, IsErrorRole, TimeRole, WorkflowRole, MessageRole, CopyTextRole, RunIdRole, WorkflowIdRole };

  using QAbstractListModel::QAbstractListModel;

  // Rows newest first, as the live query gives them.
  void setRows(QList<ExecutionLog> rows);
  const QList<ExecutionLog>& rows() const { return m_rows; }
  // Number of model resets so far (incremental updates do not count).
  int resets() const { return m_resets; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  // Rows of next that are new at its top when next continues the current
  // rows; -1 when it does not.
  int newAtTop(const QList<ExecutionLog>& next) const;

  QList<ExecutionLog> m_rows;
  int m_resets = 0;
};

}  // namespace vantrell
