/*
 * Keeps the shown log lines in step with successive query results and serves them to the view by
 * role. Each new result is first matched by id against the stored rows; the match decides between
 * a few row removals and insertions and a full reset. Rows matched by id keep their stored copy.
 */
#include "log_list_model.h"

#include "workflow/runlog/log_line_text.h"

namespace vantrell {

// With ids 5,4,3 stored and 7,6,5,4 coming in, 5 is found at index 2, the two kept rows match, and
// the result is 2.
int LogListModel::newAtTop(const QList<ExecutionLog>& next) const {
  if (m_rows.isEmpty() || next.isEmpty()) return -1;
  const qint64 firstId = m_rows.front().id;
  int added = -1;
  for (int i = 0; i < next.size(); ++i) {
    if (next[i].id == firstId) {
      added = i;
      break;
    }
  }
  if (added < 0) return -1;
  // What follows the new rows must be our rows in order, cut at the bottom
  // at most.
  const int kept = int(next.size()) - added;
  // Bounds the loop below, which indexes the stored rows; extra rows at the bottom therefore mean
  // a reset.
  if (kept > m_rows.size()) return -1;
  for (int i = 0; i < kept; ++i)
    if (next[added + i].id != m_rows[i].id) return -1;
  return added;
}

void LogListModel::setRows(QList<ExecutionLog> rows) {
  const int added = newAtTop(rows);
  if (added < 0) {
    if (rows.isEmpty() && m_rows.isEmpty()) return;
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    ++m_resets;
    return;
  }
  const int kept = int(rows.size()) - added;
  if (kept < m_rows.size()) {
    // Removal comes first, while kept is still an index into the old rows; after the insertion it
    // would be off by added.
    beginRemoveRows({}, kept, int(m_rows.size()) - 1);
    m_rows.erase(m_rows.begin() + kept, m_rows.end());
    endRemoveRows();
  }
  if (added > 0) {
    beginInsertRows({}, 0, added - 1);
    // Opens the gap with one shift, then fills it before the view is told the insertion has ended.
    m_rows.insert(0, added, ExecutionLog());
    for (int i = 0; i < added; ++i) m_rows[i] = std::move(rows[i]);
    endInsertRows();
  }
}

int LogListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant LogListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_rows.size()) return {};
  const ExecutionLog& row = m_rows[index.row()];
  switch (role) {
    case Qt::DisplayRole:
      return LogLineText::messageColumn(row.message);
    case Qt::AccessibleTextRole:
      return LogLineText::timeColumn(row.timestamp) + QLatin1Char(' ') + LogLineText::workflowColumn(row.workflowId) +
             QLatin1Char(' ') + LogLineText::messageColumn(row.message);
    case IdRole:
      return row.id;
    case IsErrorRole:
      return row.isError;
    case TimeRole:
      return LogLineText::timeColumn(row.timestamp);
    case WorkflowRole:
      return LogLineText::workflowColumn(row.workflowId);
    case MessageRole:
      return row.message;
    case CopyTextRole:
      return LogLineText::copyText(row);
    case RunIdRole:
      return row.runId;
    case WorkflowIdRole:
      return row.workflowId;
    case Qt::ToolTipRole:
      // A row without a run id gets an invalid value, so no tooltip appears.
      return row.runId.isEmpty() ? QVariant() : QVariant(QStringLiteral("Click to open this run in the editor"));
    default:
      return {};
  }
}

}  // namespace vantrell
