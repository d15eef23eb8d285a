/*
 * Serves trigger health as a read-only table, formatting each cell when the view asks for it.
 * setRows swaps in a full new list and picks the signal by comparing trigger keys by position: a
 * data change if they all match, a reset otherwise. The last error of a row also decides its
 * colour and its tooltip.
 */
#include "trigger_table_model.h"

#include "workflow/automation/trigger_board.h"
#include "workflow/runlog/log_line_text.h"

#include <QDateTime>

namespace vantrell {
namespace {

// An invalid time stands for something that has not happened, so the caller supplies the words to
// show instead.
QString when(const QDateTime& time, const QString& otherwise) {
  return time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : otherwise;
}

}  // namespace

// Order counts as well as membership: going from A, B to B, A resets the model although the
// triggers are the same, because a data change would leave the selection on the row number and not
// on its trigger.
void TriggerTableModel::setRows(QList<TriggerHealth> rows) {
  if (rows.size() == m_rows.size()) {
    // The same triggers in the same order (a fire, a run, an error): only
    // the cells change, and the view keeps its selection and scroll place.
    bool sameKeys = true;
    for (int i = 0; i < rows.size() && sameKeys; ++i) sameKeys = rows[i].triggerKey == m_rows[i].triggerKey;
    if (sameKeys) {
      m_rows = std::move(rows);
      // Two empty lists also count as the same keys, and then there is no last row to name in the
      // signal. Otherwise the range covers the whole table, as single cells are not compared.
      if (!m_rows.isEmpty()) emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, ColumnCount - 1));
      return;
    }
  }
  beginResetModel();
  m_rows = std::move(rows);
  endResetModel();
}

int TriggerTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int TriggerTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant TriggerTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_rows.size()) return {};
  const TriggerHealth& row = m_rows[index.row()];
  // Answered before the column is looked at, so one error colours the entire row; an empty
  // QVariant leaves the view its default colour.
  if (role == Qt::ForegroundRole) return row.lastError.isEmpty() ? QVariant() : QVariant(kErrorColor);
  if (role == Qt::ToolTipRole && index.column() == ErrorColumn && !row.lastError.isEmpty())
    return LogLineText::shownMessage(row.lastError);
  if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
  switch (index.column()) {
    case WorkflowColumn:
      return TriggerBoard::workflowLabel(row);
    case KindColumn:
      return row.kind;
    case ArmedColumn:
      return when(row.armedAt, kNotArmed);
    case FiredColumn:
      return when(row.lastFiredAt, kNever);
    case RunsColumn:
      return row.runsStarted;
    case ErrorColumn:
      return row.lastError.isEmpty() ? QString() : LogLineText::shownMessage(row.lastError);
    default:
      return {};
  }
}

QVariant TriggerTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case WorkflowColumn:
      return QStringLiteral("Workflow");
    case KindColumn:
      return QStringLiteral("Kind");
    case ArmedColumn:
      return QStringLiteral("Armed since");
    case FiredColumn:
      return QStringLiteral("Last fired");
    case RunsColumn:
      return QStringLiteral("Runs started");
    case ErrorColumn:
      return QStringLiteral("Last error");
    default:
      return {};
  }
}

}  // namespace vantrell
