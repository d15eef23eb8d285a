#include "live_query.h"

namespace vantrell {

LiveQueryBase::LiveQueryBase(AppDatabase* db, int tables)
    : m_db(db), m_tables(tables), m_intervalMs(db->options().liveQueryIntervalMs) {
  m_delay.setSingleShot(true);
  connect(&m_delay, &QTimer::timeout, this, [this] { runNow(); });
  connect(db, &AppDatabase::tablesChanged, this, &LiveQueryBase::onTablesChanged);
}

LiveQueryBase::~LiveQueryBase() = default;

void LiveQueryBase::onTablesChanged(int tables) {
  if (!(tables & m_tables)) return;
  m_dirty = true;
  schedule();
}

void LiveQueryBase::schedule() {
  // A run under way or one already waiting picks the change up.
  if (m_running || m_delay.isActive()) return;
  const qint64 wait = m_sinceLastStart.isValid() ? m_intervalMs - m_sinceLastStart.elapsed() : 0;
  if (wait > 0)
    m_delay.start(static_cast<int>(wait));
  else
    runNow();
}

void LiveQueryBase::runNow() {
  m_running = true;
  m_dirty = false;
  m_sinceLastStart.start();
  fetch();  // resumes through delivered(); the task finishes on its own
}

void LiveQueryBase::delivered() {
  m_running = false;
  ++m_deliveries;
  QPointer<LiveQueryBase> self(this);
  emit changed();  // a listener may let go of this query
  if (self && m_dirty) schedule();
}

}  // namespace vantrell
