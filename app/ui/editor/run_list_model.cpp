/*
 * Formats recorded runs into rows once and then answers the list view from those stored rows.
 * setRuns is the one place that writes them; rowOf, rowCount and data only read.
 */
#include "run_list_model.h"

#include "workflow/editor/run_browser.h"

namespace vantrell {

void RunListModel::setRuns(const QList<RecordedRun>& runs, const WorkflowGraph& current) {
  QList<Row> rows;
  rows.reserve(runs.size());
  for (const RecordedRun& run : runs)
    rows.append({run.id, RunBrowser::rowText(run, &current), run.finished() && run.succeeded});
  // An unchanged list returns without a reset, because a reset makes attached views drop their
  // current row and selection.
  bool same = rows.size() == m_rows.size();
  for (qsizetype i = 0; same && i < rows.size(); ++i) same = rows[i].id == m_rows[i].id && rows[i].text == m_rows[i].text;
  if (same) return;
  beginResetModel();
  m_rows = std::move(rows);
  endResetModel();
}

int RunListModel::rowOf(const QString& runId) const {
  for (qsizetype i = 0; i < m_rows.size(); ++i)
    if (m_rows[i].id == runId) return static_cast<int>(i);
  return -1;
}

// The list is flat: a valid parent is itself a row, and rows have no children.
int RunListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant RunListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_rows.size()) return {};
  const Row& row = m_rows[index.row()];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return row.text;
    case Qt::ToolTipRole:
      return QStringLiteral("Run %1").arg(row.id);
    case RunIdRole:
      return row.id;
    case SucceededRole:
      return row.succeeded;
    default:
      return {};
  }
}

}  // namespace vantrell
