#pragma once

#include "storage/table_rows.h"
#include "ui/theme/theme.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QList>

namespace vantrell {

// The triggers panel's table: one row per trigger with its workflow, kind,
// when it was armed and last fired, the runs it started and its last error.
// A trigger in error reads in red.
class TriggerTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { WorkflowColumn, KindColumn, ArmedColumn, FiredColumn, RunsColumn, ErrorColumn, ColumnCount };
  static inline const QColor kErrorColor = Theme::errorText;
  static inline const QString kNotArmed = QStringLiteral("not armed");
  static inline const QString kNever = QStringLiteral("never");

  using QAbstractTableModel::QAbstractTableModel;

  void setRows(QList<TriggerHealth> rows);
  const QList<TriggerHealth>& rows() const { return m_rows; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  QList<TriggerHealth> m_rows;
};

}  // namespace vantrell
