#pragma once

#include "storage/run_records.h"
#include "workflow/graph/workflow_graph.h"

#include <QAbstractListModel>
#include <QList>
#include <QStringList>

namespace vantrell {

// The recorded runs of the editor's workflow, one row of text each
// (RunBrowser::rowText), newest first.
class RunListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { RunIdRole = Qt::UserRole + 1, SucceededRole };

  using QAbstractListModel::QAbstractListModel;

  // `current` names the triggers; the rows are built once here, not per paint.
  void setRuns(const QList<RecordedRun>& runs, const WorkflowGraph& current);
  int rowOf(const QString& runId) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  struct Row {
    QString id;
    QString text;
    bool succeeded = false;
  };
  QList<Row> m_rows;
};

}  // namespace vantrell
