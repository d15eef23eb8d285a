#pragma once

#include "storage/table_rows.h"

#include <QAbstractListModel>
#include <QList>

#include <optional>

namespace vantrell {

// The saved chat sessions as the session panel lists them, newest first, with
// which one is current.
class SessionListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { IdRole = Qt::UserRole + 1, DateRole, CurrentRole };

  using QAbstractListModel::QAbstractListModel;

  // Day and month without leading zeros: the 5th of March is "5.3.".
  static QString dateLabel(const QDateTime& createdAt);

  void setSessions(QList<ChatSession> sessions);
  void setCurrent(std::optional<qint64> id);
  // The row of a session id, -1 when it is not listed.
  int rowOf(qint64 id) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  QList<ChatSession> m_sessions;
  std::optional<qint64> m_current;
};

}  // namespace vantrell
