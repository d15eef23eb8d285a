/*
 * Serves the sessions to the view and remembers the current one by id rather than by row.
 * setSessions swaps the list in a model reset and leaves that id alone, so the same session is
 * still marked after a reload if it is listed. setCurrent signals just the rows whose mark
 * changes.
 */
#include "session_list_model.h"

namespace vantrell {

QString SessionListModel::dateLabel(const QDateTime& createdAt) {
  const QDate day = createdAt.date();
  return QStringLiteral("%1.%2.").arg(day.day()).arg(day.month());
}

void SessionListModel::setSessions(QList<ChatSession> sessions) {
  beginResetModel();
  m_sessions = std::move(sessions);
  endResetModel();
}

void SessionListModel::setCurrent(std::optional<qint64> id) {
  if (id == m_current) return;
  // -1 stands for no session or an unlisted one; the loop below skips it.
  const int before = m_current ? rowOf(*m_current) : -1;
  m_current = id;
  const int after = id ? rowOf(*id) : -1;
  for (int row : {before, after})
    if (row >= 0) emit dataChanged(index(row), index(row), {CurrentRole});
}

int SessionListModel::rowOf(qint64 id) const {
  for (int i = 0; i < m_sessions.size(); ++i)
    if (m_sessions[i].id == id) return i;
  return -1;
}

int SessionListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(m_sessions.size());
}

QVariant SessionListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_sessions.size()) return {};
  const ChatSession& s = m_sessions[index.row()];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return s.title;
    case IdRole:
      return s.id;
    case DateRole:
      return dateLabel(s.createdAt);
    case CurrentRole:
      // With no current session this is false for every row.
      return m_current == s.id;
    default:
      return {};
  }
}

}  // namespace vantrell
