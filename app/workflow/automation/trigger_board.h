#pragma once

#include "storage/table_rows.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <sys/types.h>

#include <qcoro/qcorotask.h>

namespace vantrell {

class AppDatabase;
class AutomationService;

// What the triggers panel shows: every trigger the automation knows with its
// record. When this process runs the store's automation the records come
// from its service, live; when another process holds the runner lock they
// are the ones that process stored, read again every storedReadInterval
// (its writes do not go through this process's store object).
class TriggerBoard : public QObject {
  Q_OBJECT
 public:
  static constexpr int kStoredReadIntervalMs = 5000;

  TriggerBoard(std::shared_ptr<AutomationService> service, std::shared_ptr<AppDatabase> db,
               QObject* parent = nullptr, int storedReadIntervalMs = kStoredReadIntervalMs);
  ~TriggerBoard() override;

  // By workflow (name, or id when the workflow is gone), then node id.
  const QList<TriggerHealth>& rows() const { return m_rows; }
  // The pid of the process whose triggers are shown, 0 when they are this
  // process's own.
  pid_t elsewhere() const { return m_elsewhere; }
  // "Triggers are armed in another process (pid N); shown as it last stored them."
  static QString elsewhereText(pid_t pid);
  // How a trigger's workflow reads: its name, or its id once it is gone.
  static QString workflowLabel(const TriggerHealth& row);
  // The error of the last stored read, if it failed.
  const QString& readError() const { return m_readError; }

  // Looks again at who runs the automation and at the records.
  void refresh();

 signals:
  void changed();

 private:
  static QCoro::Task<void> readStored(QPointer<TriggerBoard> self, std::shared_ptr<AppDatabase> db);
  void setRows(QList<TriggerHealth> rows);

  std::shared_ptr<AutomationService> m_service;
  std::shared_ptr<AppDatabase> m_db;
  QList<TriggerHealth> m_rows;
  pid_t m_elsewhere = 0;
  QString m_readError;
  bool m_reading = false;
  QTimer m_storedReads;
};

}  // namespace vantrell
